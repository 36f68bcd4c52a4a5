#pragma once

#include <Engine/BaseObject.h>
#include <Engine/ScriptClassName.h>

namespace Talvex3D
{

// A script instance of a built-in value class (Vec2, Vec3, Matrix4x4): an engine object holding
// a plain value, so that copies made by scripts stay independent.
template <typename T> class CObjectValue : public CBaseObject
{
  public:
	CObjectValue(ReflectedClass* pClass, const T& value) : m_Value(value)
	{
		SetReflectedClass(pClass);
	}

	T m_Value;
};

class CVector2D;
class CVector3D;
class CMatrix4x4;
template <> inline constexpr const char* ScriptClassName<CObjectValue<CVector2D>> = "Vec2";
template <> inline constexpr const char* ScriptClassName<CObjectValue<CVector3D>> = "Vec3";
template <> inline constexpr const char* ScriptClassName<CObjectValue<CMatrix4x4>> = "Matrix4x4";

} // namespace Talvex3D
