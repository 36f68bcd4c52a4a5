#include <Engine/Argument.h>

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/Error.h>
#include <Engine/Reflection.h>

#include <cmath>
#include <limits>

namespace Talvex3D
{

namespace
{

const char* const g_rgTypeEnumNames[ARGUMENT_TYPE_COUNT] = {
	"ARGUMENT_NIL",
	"ARGUMENT_BOOLEAN",
	"ARGUMENT_STRING",
	"ARGUMENT_TABLE",
	"ARGUMENT_INTEGER",
	"ARGUMENT_FLOAT",
	"ARGUMENT_NETOBJECT",
	"ARGUMENT_OBJECT",
	"ARGUMENT_VECTOR2D",
	"ARGUMENT_VECTOR3D",
	"ARGUMENT_VECTOR4D",
	"ARGUMENT_MATRIX4X4",
	"ARGUMENT_UNDEFINED",
	"ARGUMENT_LUAREF",
	"ARGUMENT_JSVALUE",
	"ARGUMENT_LONGINTEGER",
	"ARGUMENT_DOUBLE",
	"ARGUMENT_ARRAY",
	"ARGUMENT_MAP",
	"ARGUMENT_FUNCTION",
	"ARGUMENT_SQREF",
	"ARGUMENT_BYTES",
};

const char* const g_rgTypeNames[ARGUMENT_TYPE_COUNT] = {
	"null",
	"boolean",
	"string",
	"table",
	"integer",
	"number",
	"element",
	"instance",
	"Vector2D",
	"Vector3D",
	"Vector4D",
	"Matrix4x4",
	"undefined",
	"luaref",
	"jsvalue",
	"integer",
	"number",
	"array",
	"map",
	"function",
	"sqref",
	"bytes",
};

CArgument::NetObjectFactory g_pfnNetObjectFactory = nullptr;

// Truncation toward zero, saturated at the target's range; NaN gives 0.
template <typename T> T TruncateFloating(double dValue)
{
	if (std::isnan(dValue))
		return 0;
	if (dValue <= static_cast<double>(std::numeric_limits<T>::min()))
		return std::numeric_limits<T>::min();
	if (dValue >= static_cast<double>(std::numeric_limits<T>::max()))
		return std::numeric_limits<T>::max();
	return static_cast<T>(dValue);
}

// The numeric payload of a number value, in the widest form of its kind.
struct tNumber
{
	bool m_bFloating;
	int64_t m_iValue;
	double m_dValue;
};

tNumber GetNumber(const CArgument* pArgument)
{
	switch (pArgument->GetType())
	{
	case ARGUMENT_INTEGER:
		return {false, static_cast<const CArgumentInteger*>(pArgument)->m_Value, 0.0};
	case ARGUMENT_LONGINTEGER:
		return {false, static_cast<const CArgumentLongInteger*>(pArgument)->m_Value, 0.0};
	case ARGUMENT_FLOAT:
		return {true, 0, static_cast<const CArgumentFloat*>(pArgument)->m_Value};
	default:
		return {true, 0, static_cast<const CArgumentDouble*>(pArgument)->m_Value};
	}
}

// The caller has checked that the value is a number.
template <typename T> bool ConvertNumber(const CArgument* pArgument, T& out)
{
	tNumber number = GetNumber(pArgument);
	if constexpr (std::is_floating_point_v<T>)
		out = number.m_bFloating ? static_cast<T>(number.m_dValue) : static_cast<T>(number.m_iValue);
	else if constexpr (std::is_same_v<T, uint64_t>)
	{
		if (!number.m_bFloating)
			out = static_cast<uint64_t>(number.m_iValue);
		else if (number.m_dValue >= 0.0)
			out = TruncateFloating<uint64_t>(number.m_dValue);
		else
			out = static_cast<uint64_t>(TruncateFloating<int64_t>(number.m_dValue));
	}
	else if constexpr (std::is_same_v<T, uint32_t>)
		out = static_cast<uint32_t>(number.m_bFloating ? TruncateFloating<int64_t>(number.m_dValue) : number.m_iValue);
	else
		out = number.m_bFloating ? TruncateFloating<T>(number.m_dValue) : static_cast<T>(number.m_iValue);
	return true;
}

} // namespace

bool CArgument::Read(Stream*)
{
	return true;
}

bool CArgument::GetSize(size_t& iSize) const
{
	iSize = 0;
	return true;
}

bool CArgument::Write(Stream*) const
{
	return true;
}

CArgument* CArgument::Clone() const
{
	if (m_iType == ARGUMENT_NIL || m_iType == ARGUMENT_UNDEFINED)
		return new CArgument(m_iType);
	return nullptr;
}

CArgument* CArgument::Create(uint8_t iType)
{
	switch (iType)
	{
	case ARGUMENT_NIL:
	case ARGUMENT_UNDEFINED:
		return new CArgument(iType);
	case ARGUMENT_BOOLEAN:
		return new CArgumentBoolean();
	case ARGUMENT_STRING:
		return new CArgumentString();
	case ARGUMENT_INTEGER:
		return new CArgumentInteger();
	case ARGUMENT_FLOAT:
		return new CArgumentFloat();
	case ARGUMENT_VECTOR2D:
		return new CArgumentVector2D();
	case ARGUMENT_VECTOR3D:
		return new CArgumentVector3D();
	case ARGUMENT_MATRIX4X4:
		return new CArgumentMatrix4x4();
	case ARGUMENT_LONGINTEGER:
		return new CArgumentLongInteger();
	case ARGUMENT_DOUBLE:
		return new CArgumentDouble();
	case ARGUMENT_ARRAY:
		return new CArgumentArray();
	case ARGUMENT_MAP:
		return new CArgumentMap();
	case ARGUMENT_FUNCTION:
		return new CArgumentFunction();
	case ARGUMENT_BYTES:
		return new CArgumentBytes();
	default:
		return nullptr;
	}
}

CArgument* CArgument::Create(CBaseObject* pObject)
{
	if (pObject == nullptr)
		return new CArgument(ARGUMENT_NIL);
	return pObject->CreateArgument();
}

CArgument* CArgument::CreateForRead(uint8_t iType)
{
	if (iType == ARGUMENT_NETOBJECT)
		return g_pfnNetObjectFactory != nullptr ? g_pfnNetObjectFactory() : nullptr;
	return Create(iType);
}

void CArgument::SetNetObjectFactory(NetObjectFactory pfnFactory)
{
	g_pfnNetObjectFactory = pfnFactory;
}

const char* CArgument::GetTypeEnumName(uint8_t iType)
{
	return iType < ARGUMENT_TYPE_COUNT ? g_rgTypeEnumNames[iType] : "unknown";
}

const char* CArgument::GetTypeName(uint8_t iType)
{
	return iType < ARGUMENT_TYPE_COUNT ? g_rgTypeNames[iType] : "unknown";
}

bool CArgument::ToNumber(int32_t& iOut) const
{
	TALVEX_ASSERT(IsNumber());
	return IsNumber() && ConvertNumber(this, iOut);
}

bool CArgument::ToNumber(uint32_t& uiOut) const
{
	TALVEX_ASSERT(IsNumber());
	return IsNumber() && ConvertNumber(this, uiOut);
}

bool CArgument::ToNumber(int64_t& iOut) const
{
	TALVEX_ASSERT(IsNumber());
	return IsNumber() && ConvertNumber(this, iOut);
}

bool CArgument::ToNumber(uint64_t& uiOut) const
{
	TALVEX_ASSERT(IsNumber());
	return IsNumber() && ConvertNumber(this, uiOut);
}

bool CArgument::ToNumber(float& fOut) const
{
	TALVEX_ASSERT(IsNumber());
	return IsNumber() && ConvertNumber(this, fOut);
}

bool CArgument::ToNumber(double& dOut) const
{
	TALVEX_ASSERT(IsNumber());
	return IsNumber() && ConvertNumber(this, dOut);
}

bool CArgument::ToBoolean() const
{
	TALVEX_ASSERT(IsBoolean());
	return IsBoolean() && static_cast<const CArgumentBoolean*>(this)->m_bValue;
}

const char* CArgument::ToString(size_t* pLength) const
{
	TALVEX_ASSERT(IsString());
	if (!IsString())
		return nullptr;
	auto* pString = static_cast<const CArgumentString*>(this);
	if (pLength != nullptr)
		*pLength = pString->GetLength();
	// An unset text reads as the empty one, so callers never see null for a string.
	return pString->GetString() != nullptr ? pString->GetString() : "";
}

CBaseObject* CArgument::ToObject() const
{
	TALVEX_ASSERT(IsObject());
	if (!IsObject())
		return nullptr;
	return static_cast<const CArgumentObject*>(this)->GetObject();
}

CBaseObject* CArgument::ToObject(ReflectedClass* pClass) const
{
	TALVEX_ASSERT(IsObject());
	if (!IsObject())
		return nullptr;
	CBaseObject* pObject = static_cast<const CArgumentObject*>(this)->GetObject();
	TALVEX_ASSERT(pObject);
	if (pObject == nullptr)
		return nullptr;
	ReflectedClass* pInstanceClass = pObject->GetReflectedClass();
	TALVEX_ASSERT(pInstanceClass);
	if (pInstanceClass == nullptr)
		return nullptr;
	return pInstanceClass->IsA(pClass) ? pObject : nullptr;
}

} // namespace Talvex3D
