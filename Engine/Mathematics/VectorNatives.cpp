#include <Engine/Mathematics/Matrix4x4.h>
#include <Engine/Mathematics/Vector.h>
#include <Engine/Mathematics/VectorNatives.h>

#include <Engine/NativeState.h>
#include <Engine/ObjectValue.h>
#include <Engine/Reflection.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace Talvex3D
{

// Every handler of a class gets the class as its user pointer, except the element properties of
// the matrix, which get the element index.

template <typename T> static CObjectValue<T>* GetThisValue(CNativeState* pState, ReflectedClass* pClass)
{
	CBaseObject* pObject;
	if (!pState->GetThis(pClass, &pObject))
		return nullptr;
	auto* pValue = dynamic_cast<CObjectValue<T>*>(pObject);
	if (pValue == nullptr)
		pState->Error("%s expected for 'this'", pClass->GetName());
	return pValue;
}

template <typename T> static bool ReturnValueObject(CNativeState* pState, ReflectedClass* pClass, const T& value)
{
	auto* pObject = new CObjectValue<T>(pClass, value);
	pState->ReturnObject(pObject);
	pObject->Release();
	return true;
}

// Up to iMax numbers from the arguments; missing ones are 0.
static bool ReadComponents(CNativeState* pState, float* pComponents, int iMax)
{
	int iCount = std::min(static_cast<int>(pState->GetArgumentCount()), iMax);
	for (int i = 0; i < iCount; i++)
	{
		if (!pState->CheckNumber(i, pComponents[i]))
			return false;
	}
	return true;
}

static bool ReturnText(CNativeState* pState, const char* szFormat, float x, float y, float z)
{
	char szText[128];
	int iLength = std::snprintf(szText, sizeof(szText), szFormat, x, y, z);
	if (iLength < 0 || iLength >= static_cast<int>(sizeof(szText)))
		return pState->Error("Unable to generate the string");
	pState->ReturnString(szText, static_cast<size_t>(iLength));
	return true;
}

static float ClampFactor(float t)
{
	return std::clamp(t, -1.0f, 1.0f);
}

// Vec2

#define VEC2_THIS()                                                                                                    \
	auto* pClass = static_cast<ReflectedClass*>(pUser);                                                                \
	CObjectValue<CVector2D>* pThis = GetThisValue<CVector2D>(pState, pClass);                                          \
	if (pThis == nullptr)                                                                                              \
		return false;                                                                                                  \
	CVector2D& v = pThis->m_Value

static bool FunctionVec2Create(CNativeState* pState, int, void* pUser)
{
	float rgfComponents[2] = {};
	if (!ReadComponents(pState, rgfComponents, 2))
		return false;
	return ReturnValueObject(pState, static_cast<ReflectedClass*>(pUser),
	                         CVector2D(rgfComponents[0], rgfComponents[1]));
}

static bool FunctionVec2ToString(CNativeState* pState, int, void* pUser)
{
	VEC2_THIS();
	return ReturnText(pState, "X: %.3f Y: %.3f", v.x, v.y, 0.0f);
}

static bool FunctionVec2Clone(CNativeState* pState, int, void* pUser)
{
	VEC2_THIS();
	return ReturnValueObject(pState, pClass, v);
}

template <float CVector2D::*COMPONENT> static bool FunctionVec2GetComponent(CNativeState* pState, int, void* pUser)
{
	VEC2_THIS();
	pState->ReturnNumber(v.*COMPONENT);
	return true;
}

template <float CVector2D::*COMPONENT> static bool FunctionVec2SetComponent(CNativeState* pState, int, void* pUser)
{
	VEC2_THIS();
	return pState->CheckNumber(0, v.*COMPONENT);
}

static bool FunctionVec2AddPolar(CNativeState* pState, int, void* pUser)
{
	VEC2_THIS();
	float fDistance, fAngle;
	if (!pState->CheckNumber(0, fDistance) || !pState->CheckNumber(1, fAngle))
		return false;
	return ReturnValueObject(pState, pClass, v.AddPolar(fDistance, fAngle));
}

// interpolate, extrapolate and their spherical forms: (other, t)
template <bool SPHERICAL, bool CLAMPED> static bool FunctionVec2Interpolate(CNativeState* pState, int, void* pUser)
{
	VEC2_THIS();
	CVector2D other;
	float t;
	if (!pState->CheckVector2D(0, other) || !pState->CheckNumber(1, t))
		return false;
	if (CLAMPED)
		t = ClampFactor(t);
	return ReturnValueObject(pState, pClass, SPHERICAL ? v.SphericalExtrapolate(other, t) : v.Extrapolate(other, t));
}

static bool FunctionVec2CartesianToPolar(CNativeState* pState, int, void* pUser)
{
	VEC2_THIS();
	return ReturnValueObject(pState, pClass, v.CartesianToPolar());
}

static void RegisterVec2(ReflectedNamespace* pNamespace)
{
	ReflectedClass* pClass = pNamespace->NewClass("Vec2");
	pClass->RegisterConstructor("t", FunctionVec2Create, pClass);
	pClass->RegisterToString(FunctionVec2ToString, pClass);
	pClass->RegisterClone(FunctionVec2Clone, pClass);
	pClass->AddProperty(pClass, "x", ARGUMENT_FLOAT, FunctionVec2GetComponent<&CVector2D::x>,
	                    FunctionVec2SetComponent<&CVector2D::x>);
	pClass->AddProperty(pClass, "y", ARGUMENT_FLOAT, FunctionVec2GetComponent<&CVector2D::y>,
	                    FunctionVec2SetComponent<&CVector2D::y>);
	pClass->RegisterFunction("addPolar", "tff", FunctionVec2AddPolar, pClass);
	pClass->RegisterFunction("interpolate", "tzf", FunctionVec2Interpolate<false, true>, pClass);
	pClass->RegisterFunction("extrapolate", "tzf", FunctionVec2Interpolate<false, false>, pClass);
	pClass->RegisterFunction("sphericalInterpolate", "tzf", FunctionVec2Interpolate<true, true>, pClass);
	pClass->RegisterFunction("sphericalExtrapolate", "tzf", FunctionVec2Interpolate<true, false>, pClass);
	pClass->RegisterFunction("cartesianToPolar", "t", FunctionVec2CartesianToPolar, pClass);
}

// Vec3

#define VEC3_THIS()                                                                                                    \
	auto* pClass = static_cast<ReflectedClass*>(pUser);                                                                \
	CObjectValue<CVector3D>* pThis = GetThisValue<CVector3D>(pState, pClass);                                          \
	if (pThis == nullptr)                                                                                              \
		return false;                                                                                                  \
	CVector3D& v = pThis->m_Value

static bool FunctionVec3Create(CNativeState* pState, int, void* pUser)
{
	float rgfComponents[3] = {};
	if (!ReadComponents(pState, rgfComponents, 3))
		return false;
	return ReturnValueObject(pState, static_cast<ReflectedClass*>(pUser),
	                         CVector3D(rgfComponents[0], rgfComponents[1], rgfComponents[2]));
}

static bool FunctionVec3ToString(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	return ReturnText(pState, "X: %.3f Y: %.3f Z: %.3f", v.x, v.y, v.z);
}

static bool FunctionVec3Clone(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	return ReturnValueObject(pState, pClass, v);
}

template <float CVector3D::*COMPONENT> static bool FunctionVec3GetComponent(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	pState->ReturnNumber(v.*COMPONENT);
	return true;
}

template <float CVector3D::*COMPONENT> static bool FunctionVec3SetComponent(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	return pState->CheckNumber(0, v.*COMPONENT);
}

static bool FunctionVec3GetLength(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	pState->ReturnNumber(v.Length());
	return true;
}

static bool FunctionVec3GetSquaredLength(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	pState->ReturnNumber(v.SquaredLength());
	return true;
}

// The methods that take one other vector and give a number.
enum eVec3Measure
{
	VEC3_DISTANCE,
	VEC3_SQUARED_DISTANCE,
	VEC3_DOT_PRODUCT,
	VEC3_ABS_DOT_PRODUCT,
};

template <eVec3Measure MEASURE> static bool FunctionVec3Measure(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	CVector3D other;
	if (!pState->CheckVector3D(0, other))
		return false;
	switch (MEASURE)
	{
	case VEC3_DISTANCE:
		pState->ReturnNumber((v - other).Length());
		break;
	case VEC3_SQUARED_DISTANCE:
		pState->ReturnNumber((v - other).SquaredLength());
		break;
	case VEC3_DOT_PRODUCT:
		pState->ReturnNumber(v.DotProduct(other));
		break;
	case VEC3_ABS_DOT_PRODUCT:
		pState->ReturnNumber(v.AbsDotProduct(other));
		break;
	}
	return true;
}

static bool FunctionVec3Normalise(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	pState->ReturnNumber(v.Normalise());
	return true;
}

static bool FunctionVec3CrossProduct(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	CVector3D other;
	if (!pState->CheckVector3D(0, other))
		return false;
	return ReturnValueObject(pState, pClass, v.CrossProduct(other));
}

static bool FunctionVec3MidPoint(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	CVector3D other;
	if (!pState->CheckVector3D(0, other))
		return false;
	return ReturnValueObject(pState, pClass, (v + other) * 0.5f);
}

static bool FunctionVec3AddPolar(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	float fDistance, fAngle;
	if (!pState->CheckNumber(0, fDistance) || !pState->CheckNumber(1, fAngle))
		return false;
	return ReturnValueObject(pState, pClass, v.AddPolar(fDistance, fAngle));
}

static bool FunctionVec3AddSpherical(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	float fRadius, fTheta, fPhi;
	if (!pState->CheckNumber(0, fRadius) || !pState->CheckNumber(1, fTheta) || !pState->CheckNumber(2, fPhi))
		return false;
	return ReturnValueObject(pState, pClass, v.AddSpherical(fRadius, fTheta, fPhi));
}

template <bool SPHERICAL, bool CLAMPED> static bool FunctionVec3Interpolate(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	CVector3D other;
	float t;
	if (!pState->CheckVector3D(0, other) || !pState->CheckNumber(1, t))
		return false;
	if (CLAMPED)
		t = ClampFactor(t);
	return ReturnValueObject(pState, pClass, SPHERICAL ? v.SphericalExtrapolate(other, t) : v.Extrapolate(other, t));
}

static bool FunctionVec3CartesianToPolar(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	return ReturnValueObject(pState, pClass, v.CartesianToPolar());
}

static bool FunctionVec3CartesianToSpherical(CNativeState* pState, int, void* pUser)
{
	VEC3_THIS();
	return ReturnValueObject(pState, pClass, v.CartesianToSpherical());
}

static void RegisterVec3(ReflectedNamespace* pNamespace)
{
	ReflectedClass* pClass = pNamespace->NewClass("Vec3");
	pClass->RegisterConstructor("t", FunctionVec3Create, pClass);
	pClass->RegisterToString(FunctionVec3ToString, pClass);
	pClass->RegisterClone(FunctionVec3Clone, pClass);
	pClass->AddProperty(pClass, "x", ARGUMENT_FLOAT, FunctionVec3GetComponent<&CVector3D::x>,
	                    FunctionVec3SetComponent<&CVector3D::x>);
	pClass->AddProperty(pClass, "y", ARGUMENT_FLOAT, FunctionVec3GetComponent<&CVector3D::y>,
	                    FunctionVec3SetComponent<&CVector3D::y>);
	pClass->AddProperty(pClass, "z", ARGUMENT_FLOAT, FunctionVec3GetComponent<&CVector3D::z>,
	                    FunctionVec3SetComponent<&CVector3D::z>);
	pClass->AddProperty(pClass, "length", ARGUMENT_FLOAT, FunctionVec3GetLength, nullptr);
	pClass->AddProperty(pClass, "squaredLength", ARGUMENT_FLOAT, FunctionVec3GetSquaredLength, nullptr);
	pClass->RegisterFunction("distance", "tv", FunctionVec3Measure<VEC3_DISTANCE>, pClass);
	pClass->RegisterFunction("squaredDistance", "tv", FunctionVec3Measure<VEC3_SQUARED_DISTANCE>, pClass);
	pClass->RegisterFunction("dotProduct", "tv", FunctionVec3Measure<VEC3_DOT_PRODUCT>, pClass);
	pClass->RegisterFunction("absDotProduct", "tv", FunctionVec3Measure<VEC3_ABS_DOT_PRODUCT>, pClass);
	pClass->RegisterFunction("normalise", "t", FunctionVec3Normalise, pClass);
	pClass->RegisterFunction("crossProduct", "tv", FunctionVec3CrossProduct, pClass);
	pClass->RegisterFunction("midPoint", "tv", FunctionVec3MidPoint, pClass);
	pClass->RegisterFunction("addPolar", "tff", FunctionVec3AddPolar, pClass);
	pClass->RegisterFunction("addSpherical", "tfff", FunctionVec3AddSpherical, pClass);
	pClass->RegisterFunction("interpolate", "tvf", FunctionVec3Interpolate<false, true>, pClass);
	pClass->RegisterFunction("extrapolate", "tvf", FunctionVec3Interpolate<false, false>, pClass);
	pClass->RegisterFunction("sphericalInterpolate", "tvf", FunctionVec3Interpolate<true, true>, pClass);
	pClass->RegisterFunction("sphericalExtrapolate", "tvf", FunctionVec3Interpolate<true, false>, pClass);
	pClass->RegisterFunction("cartesianToPolar", "t", FunctionVec3CartesianToPolar, pClass);
	pClass->RegisterFunction("cartesianToSpherical", "t", FunctionVec3CartesianToSpherical, pClass);
}

// Matrix4x4

#define MATRIX_THIS()                                                                                                  \
	auto* pClass = static_cast<ReflectedClass*>(pUser);                                                                \
	CObjectValue<CMatrix4x4>* pThis = GetThisValue<CMatrix4x4>(pState, pClass);                                        \
	if (pThis == nullptr)                                                                                              \
		return false;                                                                                                  \
	CMatrix4x4& m = pThis->m_Value

// An element index (0 to 15) or row index (0 to 3) from argument 0.
static bool CheckIndex(CNativeState* pState, int iLimit, int& iIndex)
{
	if (!pState->CheckNumber(0, iIndex))
		return false;
	if (iIndex < 0 || iIndex >= iLimit)
		return pState->Error("invalid index");
	return true;
}

static bool FunctionMatrixCreate(CNativeState* pState, int, void* pUser)
{
	CMatrix4x4 identity;
	identity.SetIdentity();
	return ReturnValueObject(pState, static_cast<ReflectedClass*>(pUser), identity);
}

// The element properties m11 ... m44 carry their element index as user pointer.
static CObjectValue<CMatrix4x4>* GetThisMatrix(CNativeState* pState)
{
	CBaseObject* pObject;
	if (!pState->GetThis(nullptr, &pObject))
		return nullptr;
	auto* pThis = dynamic_cast<CObjectValue<CMatrix4x4>*>(pObject);
	if (pThis == nullptr)
		pState->Error("%s expected for 'this'", "Matrix4x4");
	return pThis;
}

static bool FunctionMatrixGetElement(CNativeState* pState, int, void* pUser)
{
	CObjectValue<CMatrix4x4>* pThis = GetThisMatrix(pState);
	if (pThis == nullptr)
		return false;
	pState->ReturnNumber(pThis->m_Value.m[reinterpret_cast<uintptr_t>(pUser)]);
	return true;
}

static bool FunctionMatrixSetElement(CNativeState* pState, int, void* pUser)
{
	CObjectValue<CMatrix4x4>* pThis = GetThisMatrix(pState);
	if (pThis == nullptr)
		return false;
	return pState->CheckNumber(0, pThis->m_Value.m[reinterpret_cast<uintptr_t>(pUser)]);
}

static bool FunctionMatrixSetIdentity(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	m.SetIdentity();
	return true;
}

// setTranslate, setScale and setRotate: one Vec3.
template <void (CMatrix4x4::*SET)(const CVector3D&)>
static bool FunctionMatrixSetVector(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	CVector3D v;
	if (!pState->CheckVector3D(0, v))
		return false;
	(m.*SET)(v);
	return true;
}

template <void (CMatrix4x4::*SET)(float)> static bool FunctionMatrixSetAngle(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	float fAngle;
	if (!pState->CheckNumber(0, fAngle))
		return false;
	(m.*SET)(fAngle);
	return true;
}

// Multiplies the matrix arguments from iFirst on, in order, onto result.
static bool MultiplyArguments(CNativeState* pState, int iFirst, CMatrix4x4& result)
{
	int iCount = static_cast<int>(pState->GetArgumentCount());
	for (int i = iFirst; i < iCount; i++)
	{
		CMatrix4x4 factor;
		if (!pState->CheckMatrix4x4(i, factor))
			return false;
		result.SetMultiply(result, factor);
	}
	return true;
}

static bool FunctionMatrixSetMultiply(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	CMatrix4x4 result, second;
	if (!pState->CheckMatrix4x4(0, result) || !pState->CheckMatrix4x4(1, second))
		return false;
	result.SetMultiply(result, second);
	if (!MultiplyArguments(pState, 2, result))
		return false;
	m = result;
	return true;
}

static bool FunctionMatrixMultiply(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	CMatrix4x4 result = m, first;
	if (!pState->CheckMatrix4x4(0, first))
		return false;
	result.SetMultiply(result, first);
	if (!MultiplyArguments(pState, 1, result))
		return false;
	m = result;
	return true;
}

static bool FunctionMatrixSetInverse(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	CMatrix4x4 source;
	if (!pState->CheckMatrix4x4(0, source))
		return false;
	float fInverseDeterminant;
	if (m.SetInverse(source, fInverseDeterminant))
		pState->ReturnNumber(fInverseDeterminant);
	else
		pState->ReturnNull();
	return true;
}

static bool FunctionMatrixTransformCoordinate(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	CVector3D v;
	if (!pState->CheckVector3D(0, v))
		return false;
	pState->ReturnVector3D(m.TransformCoordinate(v));
	return true;
}

static bool FunctionMatrixGetIndexedElement(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	int iIndex;
	if (!CheckIndex(pState, 16, iIndex))
		return false;
	pState->ReturnNumber(m.m[iIndex]);
	return true;
}

static bool FunctionMatrixSetIndexedElement(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	int iIndex;
	float fValue;
	if (!CheckIndex(pState, 16, iIndex) || !pState->CheckNumber(1, fValue))
		return false;
	m.m[iIndex] = fValue;
	return true;
}

static bool FunctionMatrixGetVector3(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	int iRow;
	if (!CheckIndex(pState, 4, iRow))
		return false;
	pState->ReturnVector3D(CVector3D(m.m[iRow * 4], m.m[iRow * 4 + 1], m.m[iRow * 4 + 2]));
	return true;
}

static void RegisterMatrix4x4(ReflectedNamespace* pNamespace)
{
	ReflectedClass* pClass = pNamespace->NewClass("Matrix4x4");
	pClass->RegisterConstructor("t", FunctionMatrixCreate, pClass);
	for (uintptr_t i = 0; i < 16; i++)
	{
		char szName[4] = {'m', static_cast<char>('1' + i / 4), static_cast<char>('1' + i % 4), '\0'};
		pClass->AddProperty(reinterpret_cast<void*>(i), szName, ARGUMENT_FLOAT, FunctionMatrixGetElement,
		                    FunctionMatrixSetElement);
	}
	pClass->RegisterFunction("setIdentity", "t", FunctionMatrixSetIdentity, pClass);
	pClass->RegisterFunction("setTranslate", "tv", FunctionMatrixSetVector<&CMatrix4x4::SetTranslate>, pClass);
	pClass->RegisterFunction("setScale", "tv", FunctionMatrixSetVector<&CMatrix4x4::SetScale>, pClass);
	pClass->RegisterFunction("setRotateX", "tf", FunctionMatrixSetAngle<&CMatrix4x4::SetRotateX>, pClass);
	pClass->RegisterFunction("setRotateY", "tf", FunctionMatrixSetAngle<&CMatrix4x4::SetRotateY>, pClass);
	pClass->RegisterFunction("setRotateZ", "tf", FunctionMatrixSetAngle<&CMatrix4x4::SetRotateZ>, pClass);
	pClass->RegisterFunction("setRotate", "tv", FunctionMatrixSetVector<&CMatrix4x4::SetRotate>, pClass);
	pClass->RegisterFunction("setMultiply", "txx*", FunctionMatrixSetMultiply, pClass);
	pClass->RegisterFunction("multiply", "tx*", FunctionMatrixMultiply, pClass);
	pClass->RegisterFunction("setInverse", "tx", FunctionMatrixSetInverse, pClass);
	pClass->RegisterFunction("transformCoordinate", "tv", FunctionMatrixTransformCoordinate, pClass);
	pClass->RegisterFunction("getElement", "ti", FunctionMatrixGetIndexedElement, pClass);
	pClass->RegisterFunction("setElement", "tif", FunctionMatrixSetIndexedElement, pClass);
	pClass->RegisterFunction("getVector3", "ti", FunctionMatrixGetVector3, pClass);
}

void RegisterVectorNatives(ReflectedNamespace* pNamespace)
{
	RegisterMatrix4x4(pNamespace);
	RegisterVec2(pNamespace);
	RegisterVec3(pNamespace);
}

} // namespace Talvex3D
