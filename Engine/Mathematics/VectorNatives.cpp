/*
 * Registers the script classes Matrix4x4, Vec2 and Vec3 in a reflected namespace, each object
 * holding its value in a CObjectValue of the matching math type. Most members are bound straight
 * to math-type members or small free functions through BindProperty and BindMethod. The rest are
 * hand-written handlers that fetch 'this' with the *_THIS macros, read arguments from the native
 * state, and either change the held value or return a fresh object through ReturnValueObject.
 * Handlers return false when an argument check fails or an error is raised.
 */
#include <Engine/Mathematics/Matrix4x4.h>
#include <Engine/Mathematics/Vector.h>
#include <Engine/Mathematics/VectorNatives.h>

#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/ObjectValue.h>
#include <Engine/Reflection.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace Talvex3D
{

// Every handler of a class gets the class as its user pointer, except the element properties of
// the matrix, which get the element index.

template <typename T> static CObjectValue<T>* GetThisValue(CNativeState* pState, ReflectedClass* pClass)
{
	CBaseObject* pObject;
	if (!pState->GetThis(pClass, &pObject))
		return nullptr;
	// A 'this' of the right class but holding another value type fails the cast; the error is
	// raised and null still goes back, so the *_THIS macros return false.
	auto* pValue = dynamic_cast<CObjectValue<T>*>(pObject);
	if (pValue == nullptr)
		pState->Error("%s expected for 'this'", pClass->GetName());
	return pValue;
}

template <typename T> static bool ReturnValueObject(CNativeState* pState, ReflectedClass* pClass, const T& value)
{
	auto* pObject = new CObjectValue<T>(pClass, value);
	pState->ReturnObject(pObject);
	// Releases the reference taken by new once ReturnObject has the object.
	pObject->Release();
	return true;
}

// Up to iMax numbers from the arguments; missing ones are 0.
static bool ReadComponents(CNativeState* pState, float* pComponents, int iMax)
{
	// Arguments past iMax are ignored: Vec2(1, 2, 3) reads only 1 and 2.
	int iCount = std::min(static_cast<int>(pState->GetArgumentCount()), iMax);
	for (int i = 0; i < iCount; i++)
	{
		// One non-number argument fails the whole read, leaving later components unread.
		if (!pState->CheckNumber(i, pComponents[i]))
			return false;
	}
	return true;
}

static bool ReturnText(CNativeState* pState, const char* szFormat, float x, float y, float z)
{
	char szText[128];
	int iLength = std::snprintf(szText, sizeof(szText), szFormat, x, y, z);
	// snprintf gives the length it wanted, so 128 or more means the text was cut short, and a
	// negative value means it failed.
	if (iLength < 0 || iLength >= static_cast<int>(sizeof(szText)))
		return pState->Error("Unable to generate the string");
	pState->ReturnString(szText, static_cast<size_t>(iLength));
	return true;
}

static float ClampFactor(float t)
{
	// Clamps to [-1, 1], not [0, 1]: Interpolate turns t = 1.5 into 1 and t = -2 into -1.
	return std::clamp(t, -1.0f, 1.0f);
}

// Vec2

#define VEC2_THIS()                                                                                                    \
	auto* pClass = static_cast<ReflectedClass*>(pUser);                                                                \
	CObjectValue<CVector2D>* pThis = GetThisValue<CVector2D>(pState, pClass);                                          \
	if (pThis == nullptr)                                                                                              \
		return false;                                                                                                  \
	CVector2D& v = pThis->m_Value

// Hand-written constructor: missing components are 0.
static bool FunctionVec2Create(CNativeState* pState, int, void* pUser)
{
	float rgfComponents[2] = {};
	if (!ReadComponents(pState, rgfComponents, 2))
		return false;
	return ReturnValueObject(pState, static_cast<ReflectedClass*>(pUser),
	                         CVector2D(rgfComponents[0], rgfComponents[1]));
}

// Hand-written: the class's toString and clone handlers, which the binding does not make.
static bool FunctionVec2ToString(CNativeState* pState, int, void* pUser)
{
	VEC2_THIS();
	// The format has no Z, so the 0.0f is passed but never printed: (1, 2) gives "X: 1.000 Y:
	// 2.000".
	return ReturnText(pState, "X: %.3f Y: %.3f", v.x, v.y, 0.0f);
}

static bool FunctionVec2Clone(CNativeState* pState, int, void* pUser)
{
	VEC2_THIS();
	return ReturnValueObject(pState, pClass, v);
}

// interpolate and sphericalInterpolate clamp the factor; the extrapolations do not.
template <typename V, V (V::*EXTRAPOLATE)(const V&, float) const>
static V Interpolate(const V& v, const V& other, float t)
{
	return (v.*EXTRAPOLATE)(other, ClampFactor(t));
}

static void RegisterVec2(ReflectedNamespace* pNamespace)
{
	ReflectedClass* pClass = pNamespace->NewClass("Vec2");
	// The class pointer passed as user data is what VEC2_THIS casts back to check 'this'.
	pClass->RegisterConstructor("t", FunctionVec2Create, pClass);
	pClass->RegisterToString(FunctionVec2ToString, pClass);
	pClass->RegisterClone(FunctionVec2Clone, pClass);
	BindProperty<&CVector2D::x, &CVector2D::x>(pClass, "x");
	BindProperty<&CVector2D::y, &CVector2D::y>(pClass, "y");
	BindMethod<&CVector2D::AddPolar>(pClass, "addPolar");
	BindMethod<&Interpolate<CVector2D, &CVector2D::Extrapolate>>(pClass, "interpolate");
	BindMethod<&CVector2D::Extrapolate>(pClass, "extrapolate");
	BindMethod<&Interpolate<CVector2D, &CVector2D::SphericalExtrapolate>>(pClass, "sphericalInterpolate");
	BindMethod<&CVector2D::SphericalExtrapolate>(pClass, "sphericalExtrapolate");
	BindMethod<&CVector2D::CartesianToPolar>(pClass, "cartesianToPolar");
}

// Vec3

#define VEC3_THIS()                                                                                                    \
	auto* pClass = static_cast<ReflectedClass*>(pUser);                                                                \
	CObjectValue<CVector3D>* pThis = GetThisValue<CVector3D>(pState, pClass);                                          \
	if (pThis == nullptr)                                                                                              \
		return false;                                                                                                  \
	CVector3D& v = pThis->m_Value

// Hand-written constructor: missing components are 0.
static bool FunctionVec3Create(CNativeState* pState, int, void* pUser)
{
	// Vec3(1, 2) is (1, 2, 0); a fourth argument is dropped by ReadComponents.
	float rgfComponents[3] = {};
	if (!ReadComponents(pState, rgfComponents, 3))
		return false;
	return ReturnValueObject(pState, static_cast<ReflectedClass*>(pUser),
	                         CVector3D(rgfComponents[0], rgfComponents[1], rgfComponents[2]));
}

// Hand-written: the class's toString and clone handlers, which the binding does not make.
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

static float Distance(const CVector3D& v, const CVector3D& other)
{
	// For (1, 2, 2) and the origin this is 3; squaredDistance gives 9 without the square root.
	return (v - other).Length();
}

static float SquaredDistance(const CVector3D& v, const CVector3D& other)
{
	return (v - other).SquaredLength();
}

static CVector3D MidPoint(const CVector3D& v, const CVector3D& other)
{
	// The midpoint of (0, 0, 0) and (2, 4, 6) is (1, 2, 3).
	return (v + other) * 0.5f;
}

static void RegisterVec3(ReflectedNamespace* pNamespace)
{
	ReflectedClass* pClass = pNamespace->NewClass("Vec3");
	pClass->RegisterConstructor("t", FunctionVec3Create, pClass);
	pClass->RegisterToString(FunctionVec3ToString, pClass);
	pClass->RegisterClone(FunctionVec3Clone, pClass);
	BindProperty<&CVector3D::x, &CVector3D::x>(pClass, "x");
	BindProperty<&CVector3D::y, &CVector3D::y>(pClass, "y");
	BindProperty<&CVector3D::z, &CVector3D::z>(pClass, "z");
	BindProperty<&CVector3D::Length>(pClass, "length");
	BindProperty<&CVector3D::SquaredLength>(pClass, "squaredLength");
	BindMethod<&Distance>(pClass, "distance");
	BindMethod<&SquaredDistance>(pClass, "squaredDistance");
	BindMethod<&CVector3D::DotProduct>(pClass, "dotProduct");
	BindMethod<&CVector3D::AbsDotProduct>(pClass, "absDotProduct");
	BindMethod<&CVector3D::Normalise>(pClass, "normalise");
	BindMethod<&CVector3D::CrossProduct>(pClass, "crossProduct");
	BindMethod<&MidPoint>(pClass, "midPoint");
	BindMethod<&CVector3D::AddPolar>(pClass, "addPolar");
	BindMethod<&CVector3D::AddSpherical>(pClass, "addSpherical");
	BindMethod<&Interpolate<CVector3D, &CVector3D::Extrapolate>>(pClass, "interpolate");
	BindMethod<&CVector3D::Extrapolate>(pClass, "extrapolate");
	BindMethod<&Interpolate<CVector3D, &CVector3D::SphericalExtrapolate>>(pClass, "sphericalInterpolate");
	BindMethod<&CVector3D::SphericalExtrapolate>(pClass, "sphericalExtrapolate");
	BindMethod<&CVector3D::CartesianToPolar>(pClass, "cartesianToPolar");
	BindMethod<&CVector3D::CartesianToSpherical>(pClass, "cartesianToSpherical");
}

// Matrix4x4

#define MATRIX_THIS()                                                                                                  \
	auto* pClass = static_cast<ReflectedClass*>(pUser);                                                                \
	CObjectValue<CMatrix4x4>* pThis = GetThisValue<CMatrix4x4>(pState, pClass);                                        \
	if (pThis == nullptr)                                                                                              \
		return false;                                                                                                  \
	CMatrix4x4& m = pThis->m_Value

// An element index (0 to 15) or row index (0 to 3) from argument 0; its own error when out of range.
static bool CheckIndex(CNativeState* pState, int iLimit, int& iIndex)
{
	if (!pState->CheckNumber(0, iIndex))
		return false;
	// Only the range is checked here: with iLimit 16, index 16 or -1 gives 'invalid index'.
	if (iIndex < 0 || iIndex >= iLimit)
		return pState->Error("invalid index");
	return true;
}

// Hand-written constructor: the identity.
static bool FunctionMatrixCreate(CNativeState* pState, int, void* pUser)
{
	CMatrix4x4 identity;
	identity.SetIdentity();
	return ReturnValueObject(pState, static_cast<ReflectedClass*>(pUser), identity);
}

template <size_t INDEX> static float GetElement(const CMatrix4x4& m)
{
	// INDEX is fixed at compile time by BindElements, from 0 to 15, so no range check is needed.
	return m.m[INDEX];
}

template <size_t INDEX> static void SetElement(CMatrix4x4& m, float fValue)
{
	m.m[INDEX] = fValue;
}

// The properties m11 ... m44, row by row.
constexpr const char* ElementNames[16] = {"m11", "m12", "m13", "m14", "m21", "m22", "m23", "m24",
                                          "m31", "m32", "m33", "m34", "m41", "m42", "m43", "m44"};

// The fold binds one property per index, named from ElementNames: INDEX 6 is m23, row 2 column 3
// in SetMultiply's layout.
template <size_t... INDEX> static void BindElements(ReflectedClass* pClass, std::index_sequence<INDEX...>)
{
	(BindProperty<&GetElement<INDEX>, &SetElement<INDEX>>(pClass, ElementNames[INDEX]), ...);
}

// Multiplies the matrix arguments from iFirst on, in order, onto result.
static bool MultiplyArguments(CNativeState* pState, int iFirst, CMatrix4x4& result)
{
	int iCount = static_cast<int>(pState->GetArgumentCount());
	for (int i = iFirst; i < iCount; i++)
	{
		CMatrix4x4 factor;
		// A non-matrix argument stops the loop; factors already applied exist only in result,
		// which the callers then discard.
		if (!pState->CheckMatrix4x4(i, factor))
			return false;
		// Each factor goes on the right, so arguments a, b, c give result·a·b·c; SetMultiply's
		// local array lets result be both source and target.
		result.SetMultiply(result, factor);
	}
	return true;
}

// Hand-written: any number of factors.
static bool FunctionMatrixSetMultiply(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	CMatrix4x4 result, second;
	// The object's own value is not used: setMultiply(a, b, c) stores a·b·c.
	if (!pState->CheckMatrix4x4(0, result) || !pState->CheckMatrix4x4(1, second))
		return false;
	result.SetMultiply(result, second);
	if (!MultiplyArguments(pState, 2, result))
		return false;
	// Assigned only after every factor passed CheckMatrix4x4, so a bad argument leaves the object
	// unchanged.
	m = result;
	return true;
}

// Hand-written: any number of factors.
static bool FunctionMatrixMultiply(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	// Starts from the object's own value: multiply(a, b) stores m·a·b, which with row vectors
	// applies m first.
	CMatrix4x4 result = m, first;
	if (!pState->CheckMatrix4x4(0, first))
		return false;
	result.SetMultiply(result, first);
	if (!MultiplyArguments(pState, 1, result))
		return false;
	m = result;
	return true;
}

// The inverse determinant, or null for a singular source. Hand-written: a number or null.
static bool FunctionMatrixSetInverse(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	CMatrix4x4 source;
	if (!pState->CheckMatrix4x4(0, source))
		return false;
	float fInverseDeterminant;
	// For a singular source SetInverse still overwrites m with the unscaled adjugate, so the
	// object changes even though null is returned.
	if (m.SetInverse(source, fInverseDeterminant))
		pState->ReturnNumber(fInverseDeterminant);
	else
		pState->ReturnNull();
	return true;
}

static Result<float> GetIndexedElement(const CMatrix4x4& m, int32_t iIndex)
{
	// Out of range gives a Fail result carrying the message instead of a number; getElement(5)
	// returns m22.
	if (iIndex < 0 || iIndex >= 16)
		return Fail("invalid index");
	return m.m[iIndex];
}

// Hand-written: the index is refused before the value is checked.
static bool FunctionMatrixSetIndexedElement(CNativeState* pState, int, void* pUser)
{
	MATRIX_THIS();
	int iIndex;
	float fValue;
	if (!CheckIndex(pState, 16, iIndex) || !pState->CheckNumber(1, fValue))
		return false;
	// setElement(12, 5) writes m41, the X translation that SetTranslate places at (4, 1).
	m.m[iIndex] = fValue;
	return true;
}

static Result<CVector3D> GetRow(const CMatrix4x4& m, int32_t iRow)
{
	if (iRow < 0 || iRow >= 4)
		return Fail("invalid index");
	// Row 0 to 3 with its fourth column dropped; getVector3(3) returns the translation (m41, m42,
	// m43).
	return CVector3D(m.m[iRow * 4], m.m[iRow * 4 + 1], m.m[iRow * 4 + 2]);
}

static void RegisterMatrix4x4(ReflectedNamespace* pNamespace)
{
	ReflectedClass* pClass = pNamespace->NewClass("Matrix4x4");
	pClass->RegisterConstructor("t", FunctionMatrixCreate, pClass);
	BindElements(pClass, std::make_index_sequence<16>());
	BindMethod<&CMatrix4x4::SetIdentity>(pClass, "setIdentity");
	BindMethod<&CMatrix4x4::SetTranslate>(pClass, "setTranslate");
	BindMethod<&CMatrix4x4::SetScale>(pClass, "setScale");
	BindMethod<&CMatrix4x4::SetRotateX>(pClass, "setRotateX");
	BindMethod<&CMatrix4x4::SetRotateY>(pClass, "setRotateY");
	BindMethod<&CMatrix4x4::SetRotateZ>(pClass, "setRotateZ");
	BindMethod<&CMatrix4x4::SetRotate>(pClass, "setRotate");
	pClass->RegisterFunction("setMultiply", "txx*", FunctionMatrixSetMultiply, pClass);
	pClass->RegisterFunction("multiply", "tx*", FunctionMatrixMultiply, pClass);
	pClass->RegisterFunction("setInverse", "tx", FunctionMatrixSetInverse, pClass);
	BindMethod<&CMatrix4x4::TransformCoordinate>(pClass, "transformCoordinate");
	BindMethod<&GetIndexedElement>(pClass, "getElement");
	pClass->RegisterFunction("setElement", "tif", FunctionMatrixSetIndexedElement, pClass);
	BindMethod<&GetRow>(pClass, "getVector3");
}

void RegisterVectorNatives(ReflectedNamespace* pNamespace)
{
	// Each Register call makes its class with NewClass in this namespace and binds all its members
	// before returning.
	RegisterMatrix4x4(pNamespace);
	RegisterVec2(pNamespace);
	RegisterVec3(pNamespace);
}

} // namespace Talvex3D
