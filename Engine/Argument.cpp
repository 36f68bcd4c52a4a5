/*
 * Implements the base of a tagged value type. It covers the nil and undefined values themselves,
 * factories that turn a one-byte type tag into a fresh value, and name lookups for tags. Its
 * accessors test the tag before casting to the concrete value class. Value memory comes from a
 * per-thread block cache with sizes rounded to fixed classes, and the first block freed on a
 * thread arranges for that cache to be emptied at thread exit. Reading code calls CreateForRead
 * with the tag taken from the stream, then the new value's own Read.
 */
#include <Engine/Argument.h>

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/Error.h>
#include <Engine/Memory.h>
#include <Engine/Reflection.h>

#include <cstdlib>
#include <new>

namespace Talvex3D
{

namespace
{

// Indexed by type tag, so the order must follow the ARGUMENT_* values; GetTypeEnumName reads it
// for diagnostics.
const char* const g_rgTypeEnumNames[ARGUMENT_TYPE_COUNT] = {
    "ARGUMENT_NIL",         "ARGUMENT_BOOLEAN",   "ARGUMENT_STRING",    "ARGUMENT_TABLE",    "ARGUMENT_INTEGER",
    "ARGUMENT_FLOAT",       "ARGUMENT_NETOBJECT", "ARGUMENT_OBJECT",    "ARGUMENT_VECTOR2D", "ARGUMENT_VECTOR3D",
    "ARGUMENT_VECTOR4D",    "ARGUMENT_MATRIX4X4", "ARGUMENT_UNDEFINED", "ARGUMENT_LUAREF",   "ARGUMENT_JSVALUE",
    "ARGUMENT_LONGINTEGER", "ARGUMENT_DOUBLE",    "ARGUMENT_ARRAY",     "ARGUMENT_MAP",      "ARGUMENT_FUNCTION",
    "ARGUMENT_SQREF",       "ARGUMENT_BYTES",
};

// Names shown to script users: integer and long integer both read "integer", and float and double
// both read "number", so the width stays hidden.
const char* const g_rgTypeNames[ARGUMENT_TYPE_COUNT] = {
    "null",     "boolean",  "string",   "table",     "integer",   "number", "element", "instance",
    "Vector2D", "Vector3D", "Vector4D", "Matrix4x4", "undefined", "luaref", "jsvalue", "integer",
    "number",   "array",    "map",      "function",  "sqref",     "bytes",
};

// Stays null until SetNetObjectFactory is called; until then a net object tag cannot be read.
CArgument::NetObjectFactory g_pfnNetObjectFactory = nullptr;

// constinit makes this a zero-initialised thread-local with no dynamic initialiser, so it can
// still be read while the thread's destructors run.
constinit thread_local bool g_bThreadEnding = false;

// Gives the cached blocks back to the C allocator when the thread ends; values freed on the
// thread after that go straight back too.
struct CBlockCacheFlush
{
	~CBlockCacheFlush()
	{
		CArgument::FlushBlockCache();
		// With the thread-ending flag set below, FreeBlock sends every later block to _GFree
		// instead of arming the flush again.
		g_ArgumentBlockCache.m_bFlushRegistered = false;
		g_bThreadEnding = true;
	}
};

} // namespace

constinit thread_local tArgumentBlockCache g_ArgumentBlockCache = {};

void* CArgument::AllocateBlock(size_t iSize)
{
	// A request inside a size class is rounded up to that class's full size, class c getting (c +
	// 1) * Granularity bytes, so all blocks of one class are the same size; larger requests are
	// allocated as asked.
	size_t iClass = tArgumentBlockCache::GetClass(iSize);
	if (iClass < tArgumentBlockCache::Classes)
		iSize = (iClass + 1) * tArgumentBlockCache::Granularity;
	// Failure throws std::bad_alloc, so callers never receive null.
	void* pBlock = std::malloc(iSize);
	if (pBlock == nullptr)
		throw std::bad_alloc();
	return pBlock;
}

void CArgument::FreeBlock(void* pBlock, size_t iSize)
{
	tArgumentBlockCache& Cache = g_ArgumentBlockCache;
	size_t iClass = tArgumentBlockCache::GetClass(iSize);
	// Taken only while this thread has no flush armed and has not started ending; every other
	// call, including null blocks and sizes outside the classes, hands the block to _GFree.
	if (pBlock != nullptr && iClass < tArgumentBlockCache::Classes && !Cache.m_bFlushRegistered && !g_bThreadEnding)
	{
		// The thread's first freed block: from now on its cache is emptied when it ends.
		Cache.m_bFlushRegistered = true;
		// Constructed on the first pass through here on this thread; its destructor then runs when
		// the thread exits.
		static thread_local CBlockCacheFlush s_Flush;
		(void)s_Flush;
		CArgument::operator delete(pBlock, iSize);
		return;
	}
	_GFree(pBlock);
}

void CArgument::FlushBlockCache()
{
	tArgumentBlockCache& Cache = g_ArgumentBlockCache;
	for (size_t i = 0; i < tArgumentBlockCache::Classes; i++)
	{
		// Pops each free list through m_pNext until it is empty, then zeroes that class's count so
		// it matches the empty list.
		while (tArgumentBlockCache::tBlock* pBlock = Cache.m_rgFree[i])
		{
			Cache.m_rgFree[i] = pBlock->m_pNext;
			_GFree(pBlock);
		}
		Cache.m_rgCount[i] = 0;
	}
}

// Nil and undefined carry no payload: Read and Write touch nothing and succeed, and GetSize
// reports zero.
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
	// Only the payload-free types clone here; for any other type null comes back, and the array
	// and map code put an undefined value in its place.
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
	// Tags with no default-constructed value here give null. These are table, net object, object,
	// 4D vector, the script references and the JavaScript value, plus any out-of-range byte.
	default:
		return nullptr;
	}
}

CArgument* CArgument::Create(CBaseObject* pObject)
{
	// A null object becomes a nil value; otherwise the object builds its own argument, which for
	// CBaseObject itself is a CArgumentObject.
	if (pObject == nullptr)
		return new CArgument(ARGUMENT_NIL);
	return pObject->CreateArgument();
}

CArgument* CArgument::CreateForRead(uint8_t iType)
{
	// Net objects come only from the installed factory, and that factory may also return null.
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
	// A byte at or past ARGUMENT_TYPE_COUNT, such as a corrupt tag read off a stream, gives
	// "unknown" instead of indexing past the table.
	return iType < ARGUMENT_TYPE_COUNT ? g_rgTypeEnumNames[iType] : "unknown";
}

const char* CArgument::GetTypeName(uint8_t iType)
{
	return iType < ARGUMENT_TYPE_COUNT ? g_rgTypeNames[iType] : "unknown";
}

bool CArgument::ToNumber(int32_t& iOut) const
{
	// The assert only reports; the test after it stops a non-number from being read, returning
	// false and leaving the output untouched.
	TALVEX_ASSERT(IsNumber());
	if (!IsNumber())
		return false;
	iOut = GetNumber<int32_t>();
	return true;
}

bool CArgument::ToNumber(uint32_t& uiOut) const
{
	TALVEX_ASSERT(IsNumber());
	if (!IsNumber())
		return false;
	uiOut = GetNumber<uint32_t>();
	return true;
}

bool CArgument::ToNumber(int64_t& iOut) const
{
	TALVEX_ASSERT(IsNumber());
	if (!IsNumber())
		return false;
	iOut = GetNumber<int64_t>();
	return true;
}

bool CArgument::ToNumber(uint64_t& uiOut) const
{
	TALVEX_ASSERT(IsNumber());
	if (!IsNumber())
		return false;
	uiOut = GetNumber<uint64_t>();
	return true;
}

bool CArgument::ToNumber(float& fOut) const
{
	TALVEX_ASSERT(IsNumber());
	if (!IsNumber())
		return false;
	fOut = GetNumber<float>();
	return true;
}

bool CArgument::ToNumber(double& dOut) const
{
	TALVEX_ASSERT(IsNumber());
	if (!IsNumber())
		return false;
	dOut = GetNumber<double>();
	return true;
}

bool CArgument::ToBoolean() const
{
	TALVEX_ASSERT(IsBoolean());
	// Any non-boolean value reads as false.
	return IsBoolean() && static_cast<const CArgumentBoolean*>(this)->m_bValue;
}

const char* CArgument::ToString(size_t* pLength) const
{
	TALVEX_ASSERT(IsString());
	if (!IsString())
		return nullptr;
	auto* pString = static_cast<const CArgumentString*>(this);
	// The length is written only when the value is a string; for a non-string it is left
	// untouched.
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
	// An object value holding no object, or an object with no reflected class, yields null after
	// reporting.
	TALVEX_ASSERT(pObject);
	if (pObject == nullptr)
		return nullptr;
	ReflectedClass* pInstanceClass = pObject->GetReflectedClass();
	TALVEX_ASSERT(pInstanceClass);
	if (pInstanceClass == nullptr)
		return nullptr;
	// The object is returned only when its class IsA the requested class.
	return pInstanceClass->IsA(pClass) ? pObject : nullptr;
}

} // namespace Talvex3D
