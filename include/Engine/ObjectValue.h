#pragma once

#include <Engine/BaseObject.h>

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

} // namespace Talvex3D
