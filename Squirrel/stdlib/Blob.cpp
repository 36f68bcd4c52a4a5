/*
 * Implements the script "blob" class: a byte vector with a read/write position that grows when
 * written past its end, and whose reserved capacity is charged to the root VM's memory count.
 * NewBlob checks the size and builds a CBlob, AttachBlob hands it to a class instance together
 * with a release hook that deletes it, and GetBlob gets it back from an instance checked by the
 * type tag. sqstd_register_bloblib registers the script methods and the byte-swap globals. It also
 * stores the class in the registry so PushNewBlob can build instances from C. The sqstd_*
 * functions give C callers the buffer and its length.
 */
#include "Blob.h"
#include "StdLib.h"

#include <sqstdblob.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace SqStd
{
// Only the address of this variable matters: passing it as the type tag makes sq_getinstanceup
// reject instances of other classes.
static const int g_BlobTypeTag = 0;
static const SQChar* const BLOB_CLASS_KEY = _SC("std_blob");

SQInteger CBlob::Read(void* pBuffer, SQInteger iSize)
{
	// Reads are clamped to the bytes between the position and the length. With length 10 and
	// position 7, a request for 5 reads 3. At or past the end it returns 0 and the position stays
	// where it is.
	SQInteger iLeft = Len() - m_iPosition;
	if (iSize > iLeft)
		iSize = iLeft;
	if (iSize <= 0)
		return 0;
	memcpy(pBuffer, m_Data.data() + m_iPosition, static_cast<size_t>(iSize));
	m_iPosition += iSize;
	return iSize;
}

SQInteger CBlob::Write(const void* pBuffer, SQInteger iSize)
{
	if (iSize <= 0)
		return 0;
	// Writing past the end first grows the blob to position plus size. With length 4 and position
	// 2, writing 5 bytes resizes it to 7. If Resize fails, nothing is written and 0 is returned.
	if (m_iPosition + iSize > Len() && !Resize(m_pMachine, m_iPosition + iSize))
		return 0;
	memcpy(m_Data.data() + m_iPosition, pBuffer, static_cast<size_t>(iSize));
	m_iPosition += iSize;
	return iSize;
}

bool CBlob::Seek(SQInteger iOffset, SeekOrigin Origin)
{
	SQInteger iBase = 0;
	if (Origin == SeekOrigin::Current)
		iBase = m_iPosition;
	else if (Origin == SeekOrigin::End)
		iBase = Len();
	// The new position must stay within 0..Len(), and the end itself is allowed. With Len() 10 and
	// origin End, offsets -10..0 succeed. Anything else fails and leaves the position unchanged.
	if (iOffset < -iBase || iOffset > Len() - iBase)
		return false;
	m_iPosition = iBase + iOffset;
	return true;
}

CBlob::~CBlob()
{
	// Gives back the whole capacity that was charged, but only for a blob that was ever bound to a
	// VM.
	if (m_pMachine != nullptr)
		sq_chargememory(m_pMachine, -static_cast<SQInteger>(m_Data.capacity()));
}

bool CBlob::Resize(HSQUIRRELVM v, SQInteger iSize)
{
	if (iSize < 0 || iSize > MAX_BLOB_SIZE)
		return false;
	// The first call that has a VM binds the blob to its root VM and charges the capacity the blob
	// already holds. This keeps the later charges and the destructor's refund in balance.
	if (m_pMachine == nullptr && v != nullptr)
	{
		m_pMachine = sq_getrootvm(v);
		sq_chargememory(m_pMachine, static_cast<SQInteger>(m_Data.capacity()));
	}
	size_t uOld = m_Data.capacity();
	size_t uSize = static_cast<size_t>(iSize);
	// Writes that add a little at a time grow it by doubling, as a vector would.
	size_t uRoom = uSize <= uOld ? uOld : (uSize > uOld * 2 || uOld == 0 ? uSize : uOld * 2);
	// Only the growth in capacity is charged. With capacity 8: size 10 gives room 16 and charges
	// 8, and size 40 gives room 40 and charges 32. If the VM refuses the charge, the blob is left
	// untouched.
	if (uRoom > uOld && m_pMachine != nullptr && !sq_chargememory(m_pMachine, static_cast<SQInteger>(uRoom - uOld)))
		return false;
	try
	{
		// Reserving first makes the capacity exactly the room that was charged. The resize then
		// stays within it, and shrinking never lowers the capacity, so the charge still matches.
		m_Data.reserve(uRoom);
		m_Data.resize(uSize);
	}
	catch (const std::bad_alloc&)
	{
		// Undoes the charge made above; uOld - uRoom is zero or negative.
		if (m_pMachine != nullptr)
			sq_chargememory(m_pMachine, static_cast<SQInteger>(uOld) - static_cast<SQInteger>(uRoom));
		return false;
	}
	// After shrinking, a position beyond the new end is pulled back to it.
	if (m_iPosition > iSize)
		m_iPosition = iSize;
	return true;
}

static SQInteger BlobReleaseHook(SQUserPointer pBlob, SQInteger)
{
	// Deleting the CBlob runs its destructor, which gives its memory charge back to the VM.
	delete static_cast<CBlob*>(pBlob);
	return 1;
}

static CBlob* NewBlob(HSQUIRRELVM v, SQInteger iSize)
{
	if (iSize < 0 || iSize > MAX_BLOB_SIZE)
	{
		// The size is checked before anything is allocated, so a negative size and a size above
		// MAX_BLOB_SIZE get different messages.
		sq_throwerror(v, iSize < 0 ? _SC("cannot create blob with negative size") : _SC("invalid blob size"));
		return nullptr;
	}
	auto* pBlob = new CBlob();
	// Resize also binds the new blob to v's root VM for memory accounting.
	if (!pBlob->Resize(v, iSize))
	{
		delete pBlob;
		sq_throwerror(v, _SC("not enough memory"));
		return nullptr;
	}
	return pBlob;
}

// Gives the instance its blob; a blob it already had (constructor called again) is freed.
static void AttachBlob(HSQUIRRELVM v, SQInteger idx, CBlob* pBlob)
{
	SQUserPointer pOld = nullptr;
	// A null tag accepts any instance; a blob already attached is deleted before the new one
	// replaces it.
	if (SQ_SUCCEEDED(sq_getinstanceup(v, idx, &pOld, nullptr)) && pOld != nullptr)
		delete static_cast<CBlob*>(pOld);
	sq_setinstanceup(v, idx, pBlob);
	sq_setreleasehook(v, idx, BlobReleaseHook);
}

CBlob* PushNewBlob(HSQUIRRELVM v, SQInteger iSize)
{
	CBlob* pBlob = NewBlob(v, iSize);
	if (pBlob == nullptr)
		return nullptr;
	sq_pushregistrytable(v);
	sq_pushstring(v, BLOB_CLASS_KEY, -1);
	// The class is looked up under BLOB_CLASS_KEY in the registry, and the new instance is pushed
	// above the class.
	if (SQ_FAILED(sq_rawget(v, -2)) || SQ_FAILED(sq_createinstance(v, -1)))
	{
		delete pBlob;
		sq_pop(v, 1);
		sq_throwerror(v, _SC("the blob library is not registered"));
		return nullptr;
	}
	sq_remove(v, -2); // the class
	sq_remove(v, -2); // the registry
	// After the two removes, only the new instance is left above what the caller had on the stack.
	AttachBlob(v, -1, pBlob);
	return pBlob;
}

static CBlob* GetBlob(HSQUIRRELVM v, SQInteger idx)
{
	SQUserPointer pBlob = nullptr;
	// Raises an error both when the value is not a blob instance and when the instance has no blob
	// attached yet.
	if (SQ_FAILED(sq_getinstanceup(v, idx, &pBlob, (SQUserPointer)&g_BlobTypeTag)) || pBlob == nullptr)
	{
		sq_throwerror(v, _SC("invalid type tag"));
		return nullptr;
	}
	return static_cast<CBlob*>(pBlob);
}

// Only instances of blob (or classes derived from it) may get a blob attached.
static bool IsBlobInstance(HSQUIRRELVM v, SQInteger idx)
{
	SQUserPointer pUnused = nullptr;
	if (SQ_SUCCEEDED(sq_getinstanceup(v, idx, &pUnused, (SQUserPointer)&g_BlobTypeTag)))
		return true;
	sq_throwerror(v, _SC("invalid type tag"));
	return false;
}

static SQInteger FunctionBlobConstructor(HSQUIRRELVM v)
{
	if (!IsBlobInstance(v, 1))
		return SQ_ERROR;
	// The size counts only when it is the one argument: blob(10, x) is empty.
	SQInteger iSize = sq_gettop(v) == 2 ? OptionalInteger(v, 2, 0) : 0;
	// NewBlob raises the error itself for a negative size or one above MAX_BLOB_SIZE.
	CBlob* pBlob = NewBlob(v, iSize);
	if (pBlob == nullptr)
		return SQ_ERROR;
	AttachBlob(v, 1, pBlob);
	return 0;
}

static SQInteger FunctionBlobResize(HSQUIRRELVM v)
{
	CBlob* pBlob = GetBlob(v, 1);
	if (pBlob == nullptr)
		return SQ_ERROR;
	SQInteger iSize = 0;
	sq_getinteger(v, 2, &iSize);
	// Growing only reserves room: the length scripts see stays the same.
	if (iSize >= 0 && iSize >= pBlob->Len())
		return 0;
	// Only shrinking, or a negative size (which Resize rejects, so it raises "resize failed"),
	// gets here.
	if (!pBlob->Resize(v, iSize))
		return sq_throwerror(v, _SC("resize failed"));
	return 0;
}

template <typename T> static void SwapItems(CBlob* pBlob, T (*pSwap)(T))
{
	// Only whole items are swapped. With length 7, swap4 reverses bytes 0..3 and leaves the last 3
	// bytes as they are.
	size_t nCount = static_cast<size_t>(pBlob->Len()) / sizeof(T);
	unsigned char* pData = pBlob->GetBuffer();
	for (size_t i = 0; i < nCount; ++i)
	{
		T Value;
		// The copies in and out avoid reading a wider type straight from a byte buffer that may
		// not be aligned for it.
		memcpy(&Value, pData + i * sizeof(T), sizeof(T));
		Value = pSwap(Value);
		memcpy(pData + i * sizeof(T), &Value, sizeof(T));
	}
}

static uint16_t Swap16(uint16_t iValue)
{
	// For example, 0x1234 gives 0x3412.
	return static_cast<uint16_t>((iValue >> 8) | (iValue << 8));
}

static uint32_t Swap32(uint32_t iValue)
{
	return __builtin_bswap32(iValue);
}

static SQInteger FunctionBlobSwap2(HSQUIRRELVM v)
{
	CBlob* pBlob = GetBlob(v, 1);
	if (pBlob == nullptr)
		return SQ_ERROR;
	SwapItems<uint16_t>(pBlob, Swap16);
	return 0;
}

static SQInteger FunctionBlobSwap4(HSQUIRRELVM v)
{
	CBlob* pBlob = GetBlob(v, 1);
	if (pBlob == nullptr)
		return SQ_ERROR;
	SwapItems<uint32_t>(pBlob, Swap32);
	return 0;
}

static SQInteger FunctionBlob_set(HSQUIRRELVM v)
{
	CBlob* pBlob = GetBlob(v, 1);
	if (pBlob == nullptr)
		return SQ_ERROR;
	SQInteger iIndex = 0, iValue = 0;
	sq_getinteger(v, 2, &iIndex);
	sq_getinteger(v, 3, &iValue);
	// The index is checked against the length, not the capacity.
	if (iIndex < 0 || iIndex >= pBlob->Len())
		return sq_throwerror(v, _SC("index out of range"));
	// Only the low 8 bits are stored, so 300 stores 44. The value pushed back below is the
	// argument as it was given, not the stored byte.
	pBlob->GetBuffer()[iIndex] = static_cast<unsigned char>(iValue);
	sq_push(v, 3);
	return 1;
}

static SQInteger FunctionBlob_get(HSQUIRRELVM v)
{
	CBlob* pBlob = GetBlob(v, 1);
	if (pBlob == nullptr)
		return SQ_ERROR;
	SQInteger iIndex = 0;
	sq_getinteger(v, 2, &iIndex);
	if (iIndex < 0 || iIndex >= pBlob->Len())
		return sq_throwerror(v, _SC("index out of range"));
	sq_pushinteger(v, pBlob->GetBuffer()[iIndex]);
	return 1;
}

static SQInteger FunctionBlob_nexti(HSQUIRRELVM v)
{
	CBlob* pBlob = GetBlob(v, 1);
	if (pBlob == nullptr)
		return SQ_ERROR;
	SQInteger iNext = 0;
	// A null key starts iteration at 0. Each later call returns the next index, or null past the
	// end, so an empty blob yields null at once.
	if (sq_gettype(v, 2) != OT_NULL)
	{
		if (sq_gettype(v, 2) != OT_INTEGER)
			return sq_throwerror(v, _SC("internal error (_nexti) wrong argument type"));
		sq_getinteger(v, 2, &iNext);
		++iNext;
	}
	if (iNext >= 0 && iNext < pBlob->Len())
		sq_pushinteger(v, iNext);
	else
		sq_pushnull(v);
	return 1;
}

static SQInteger FunctionBlob_typeof(HSQUIRRELVM v)
{
	sq_pushstring(v, _SC("blob"), -1);
	return 1;
}

static SQInteger FunctionBlob_cloned(HSQUIRRELVM v)
{
	if (!IsBlobInstance(v, 1))
		return SQ_ERROR;
	// Slot 1 is the new instance and slot 2 the source. Only the bytes are copied, and the copy's
	// position starts at 0.
	CBlob* pSource = GetBlob(v, 2);
	if (pSource == nullptr)
		return SQ_ERROR;
	CBlob* pBlob = NewBlob(v, pSource->Len());
	if (pBlob == nullptr)
		return SQ_ERROR;
	if (pSource->Len() > 0)
		memcpy(pBlob->GetBuffer(), pSource->GetBuffer(), static_cast<size_t>(pSource->Len()));
	AttachBlob(v, 1, pBlob);
	return 0;
}

// In each entry, the number is the parameter count ("this" included, negative meaning at least
// that many) and the string is the type mask: x for an instance, n for a number, and . for any
// type.
static const FunctionEntry g_BlobMethods[] = {
    {_SC("constructor"), FunctionBlobConstructor, -1, _SC("xn")},
    {_SC("resize"), FunctionBlobResize, 2, _SC("xn")},
    {_SC("swap2"), FunctionBlobSwap2, 1, _SC("x")},
    {_SC("swap4"), FunctionBlobSwap4, 1, _SC("x")},
    {_SC("_set"), FunctionBlob_set, 3, _SC("xnn")},
    {_SC("_get"), FunctionBlob_get, 2, _SC("xn")},
    {_SC("_typeof"), FunctionBlob_typeof, 1, _SC("x")},
    {_SC("_nexti"), FunctionBlob_nexti, 2, _SC("x.")},
    {_SC("_cloned"), FunctionBlob_cloned, 2, _SC("xx")},
    {nullptr, nullptr, 0, nullptr},
};

// The union reads a float's 32 bits as an unsigned integer, and back again.
union FloatBits {
	float m_fValue;
	uint32_t m_iBits;
};

static SQInteger FunctionCastI2F(HSQUIRRELVM v)
{
	SQInteger iValue = 0;
	sq_getinteger(v, 2, &iValue);
	FloatBits Bits;
	// Only the low 32 bits of the integer are used as the float's bits.
	Bits.m_iBits = static_cast<uint32_t>(iValue);
	sq_pushfloat(v, Bits.m_fValue);
	return 1;
}

static SQInteger FunctionCastF2I(HSQUIRRELVM v)
{
	SQFloat fValue = 0;
	sq_getfloat(v, 2, &fValue);
	FloatBits Bits;
	// The script float is first narrowed to a 32-bit float, so any extra precision is lost before
	// its bits are read.
	Bits.m_fValue = static_cast<float>(fValue);
	// Only the float's 32 bits are defined; the upper half of the integer is zero.
	sq_pushinteger(v, static_cast<SQInteger>(Bits.m_iBits));
	return 1;
}

static SQInteger FunctionSwap2(HSQUIRRELVM v)
{
	SQInteger iValue = 0;
	sq_getinteger(v, 2, &iValue);
	// The low 16 bits swap as a sign-extended short shifted in an int: 0x1234 gives 0x123412.
	int iShort = static_cast<int16_t>(iValue);
	sq_pushinteger(v, static_cast<int>(static_cast<unsigned>(iShort) << 8) | ((iShort >> 8) & 0xFF));
	return 1;
}

static SQInteger FunctionSwap4(HSQUIRRELVM v)
{
	SQInteger iValue = 0;
	sq_getinteger(v, 2, &iValue);
	// Reverses the bytes of the low 32 bits: 0x12345678 gives 0x78563412. The result is unsigned,
	// so it is zero-extended into SQInteger.
	sq_pushinteger(v, static_cast<SQInteger>(Swap32(static_cast<uint32_t>(iValue))));
	return 1;
}

static SQInteger FunctionSwapFloat(HSQUIRRELVM v)
{
	SQFloat fValue = 0;
	sq_getfloat(v, 2, &fValue);
	FloatBits Bits;
	Bits.m_fValue = static_cast<float>(fValue);
	// Narrows to float, reverses the bytes of its bits, and pushes the float those bits make.
	Bits.m_iBits = Swap32(Bits.m_iBits);
	sq_pushfloat(v, Bits.m_fValue);
	return 1;
}

static const FunctionEntry g_BlobGlobals[] = {
    {_SC("casti2f"), FunctionCastI2F, 2, _SC(".n")},     {_SC("castf2i"), FunctionCastF2I, 2, _SC(".n")},
    {_SC("swap2"), FunctionSwap2, 2, _SC(".n")},         {_SC("swap4"), FunctionSwap4, 2, _SC(".n")},
    {_SC("swapfloat"), FunctionSwapFloat, 2, _SC(".n")}, {nullptr, nullptr, 0, nullptr},
};

} // namespace SqStd

using namespace SqStd;

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v)
{
	// The class object is pushed through DeclareStreamClass and then filled with the methods.
	DeclareStreamClass(v, _SC("blob"), &g_BlobTypeTag);
	RegisterFunctions(v, g_BlobMethods);
	// The registry keeps the class too, so C code can make blobs after scripts replace the global.
	sq_pushregistrytable(v);
	sq_pushstring(v, BLOB_CLASS_KEY, -1);
	// The value at -3 is the class, just below the registry and key, so the registry gets key ->
	// class. After the registry is popped, the second newslot stores the name and class left on
	// the stack into the table beneath them.
	sq_push(v, -3);
	sq_newslot(v, -3, SQFalse);
	sq_pop(v, 1);
	sq_newslot(v, -3, SQFalse);
	RegisterFunctions(v, g_BlobGlobals);
	return SQ_OK;
}

SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr)
{
	SQUserPointer pBlob = nullptr;
	// Unlike GetBlob, this raises no error. The pointer becomes invalid once the blob grows,
	// because the vector may reallocate.
	if (SQ_FAILED(sq_getinstanceup(v, idx, &pBlob, (SQUserPointer)&g_BlobTypeTag)) || pBlob == nullptr)
		return SQ_ERROR;
	*ptr = static_cast<CBlob*>(pBlob)->GetBuffer();
	return SQ_OK;
}

SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx)
{
	SQUserPointer pBlob = nullptr;
	if (SQ_FAILED(sq_getinstanceup(v, idx, &pBlob, (SQUserPointer)&g_BlobTypeTag)) || pBlob == nullptr)
		return -1;
	return static_cast<CBlob*>(pBlob)->Len();
}

SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size)
{
	// On success the new instance stays on the stack. An empty vector's data() may be null, so for
	// size 0 a null result does not by itself mean failure.
	CBlob* pBlob = PushNewBlob(v, size);
	return pBlob != nullptr ? pBlob->GetBuffer() : nullptr;
}
