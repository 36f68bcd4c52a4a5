/*
 * Exposes the CStream interface to scripts as a class whose methods each fetch the native stream
 * behind the instance with GetStream, forward the call to the virtual interface and turn its
 * result into a script value. GetStream checks the type tag and then the stream's own validity,
 * raising an error and returning nullptr on either failure, so each method returns SQ_ERROR at
 * once on nullptr. PushStreamClass builds the base class once per VM and caches it in the
 * registry; DeclareStreamClass derives tagged subclasses from it.
 */
#include "Stream.h"
#include "Blob.h"
#include "StdLib.h"

#include <sqstdblob.h>

#include <cstdint>
#include <cstring>

namespace SqStd
{
const int g_StreamTypeTag = 0;

static const SQChar* const STREAM_CLASS_KEY = _SC("std_stream");

CStream* GetStream(HSQUIRRELVM v, SQInteger idx)
{
	SQUserPointer pStream = nullptr;
	// The tag check also lets through instances of classes derived from the stream class, since
	// sq_getinstanceup looks through the whole class chain for the tag.
	if (SQ_FAILED(sq_getinstanceup(v, idx, &pStream, (SQUserPointer)&g_StreamTypeTag)))
	{
		sq_throwerror(v, _SC("invalid type tag"));
		return nullptr;
	}
	// A bare stream instance has nothing behind it.
	CStream* pResult = static_cast<CStream*>(pStream);
	if (pResult == nullptr || !pResult->IsValid())
	{
		sq_throwerror(v, _SC("the stream is invalid"));
		return nullptr;
	}
	return pResult;
}

static SQInteger FunctionStreamReadBlob(HSQUIRRELVM v)
{
	CStream* pStream = GetStream(v, 1);
	if (pStream == nullptr)
		return SQ_ERROR;
	SQInteger iSize = 0;
	sq_getinteger(v, 2, &iSize);
	if (iSize == 0)
		return sq_throwerror(v, _SC("no data left to read"));
	if (iSize < 0)
		return sq_throwerror(v, _SC("invalid size"));
	// Never allocate more than the stream can still deliver.
	SQInteger iLength = pStream->Len(), iPosition = pStream->Tell();
	// A read that asks for more than is left runs into the end, as the whole read would have.
	bool bPastEnd = iLength >= 0 && iPosition >= 0 && iLength - iPosition < iSize;
	unsigned char cProbe;
	// A length or position below zero skips the clamp and asks for the full size. For example, a
	// length of 10, a position of 7 and a request of 5 clamp the request to 3.
	if (bPastEnd)
		iSize = iLength - iPosition;
	// With nothing left, one byte is still read before failing, so the stream makes the same
	// attempt past its end that the unclamped request would have made.
	if (iSize <= 0)
	{
		pStream->Read(&cProbe, 1);
		return sq_throwerror(v, _SC("no data left to read"));
	}
	CBlob* pBlob = PushNewBlob(v, iSize);
	if (pBlob == nullptr)
		return SQ_ERROR;
	SQInteger iRead = pStream->Read(pBlob->GetBuffer(), iSize);
	if (iRead <= 0)
		return sq_throwerror(v, _SC("no data left to read"));
	// Read may deliver fewer bytes than the blob holds, so the blob shrinks to what arrived.
	pBlob->Resize(v, iRead);
	// A clamped read stops exactly at the end; the one-byte read goes past it as the full request
	// would have.
	if (bPastEnd)
		pStream->Read(&cProbe, 1);
	return 1;
}

template <typename T> static bool ReadValue(CStream* pStream, T& Value)
{
	return pStream->Read(&Value, sizeof(T)) == static_cast<SQInteger>(sizeof(T));
}

static SQInteger FunctionStreamReadN(HSQUIRRELVM v)
{
	CStream* pStream = GetStream(v, 1);
	if (pStream == nullptr)
		return SQ_ERROR;
	SQInteger iFormat = 0;
	sq_getinteger(v, 2, &iFormat);
	bool bOk = false;
	// The format is a character code given as an integer; each case copies sizeof bytes straight
	// into the variable, so the value is taken in the host's byte order.
	switch (iFormat)
	{
	case 'l': {
		int64_t iValue = 0;
		if ((bOk = ReadValue(pStream, iValue)))
			sq_pushinteger(v, iValue);
		break;
	}
	case 'i': {
		int32_t iValue = 0;
		if ((bOk = ReadValue(pStream, iValue)))
			sq_pushinteger(v, iValue);
		break;
	}
	case 's': {
		int16_t iValue = 0;
		if ((bOk = ReadValue(pStream, iValue)))
			sq_pushinteger(v, iValue);
		break;
	}
	case 'w': {
		uint16_t iValue = 0;
		if ((bOk = ReadValue(pStream, iValue)))
			sq_pushinteger(v, iValue);
		break;
	}
	case 'c': {
		int8_t iValue = 0;
		if ((bOk = ReadValue(pStream, iValue)))
			sq_pushinteger(v, iValue);
		break;
	}
	case 'b': {
		uint8_t iValue = 0;
		if ((bOk = ReadValue(pStream, iValue)))
			sq_pushinteger(v, iValue);
		break;
	}
	case 'f': {
		float fValue = 0;
		if ((bOk = ReadValue(pStream, fValue)))
			sq_pushfloat(v, static_cast<SQFloat>(fValue));
		break;
	}
	case 'd': {
		double fValue = 0;
		if ((bOk = ReadValue(pStream, fValue)))
			sq_pushfloat(v, static_cast<SQFloat>(fValue));
		break;
	}
	default:
		return sq_throwerror(v, _SC("invalid format"));
	}
	if (!bOk)
		return sq_throwerror(v, _SC("io error"));
	return 1;
}

static SQInteger FunctionStreamWriteBlob(HSQUIRRELVM v)
{
	CStream* pStream = GetStream(v, 1);
	if (pStream == nullptr)
		return SQ_ERROR;
	SQUserPointer pData = nullptr;
	if (SQ_FAILED(sqstd_getblob(v, 2, &pData)))
		return sq_throwerror(v, _SC("invalid parameter, blob expected"));
	SQInteger iSize = sqstd_getblobsize(v, 2);
	// An empty blob skips the write; the result is the blob's size, which a successful write moved
	// in full.
	if (iSize > 0 && pStream->Write(pData, iSize) != iSize)
		return sq_throwerror(v, _SC("io error"));
	sq_pushinteger(v, iSize);
	return 1;
}

template <typename T> static void WriteValue(CStream* pStream, T Value)
{
	pStream->Write(&Value, sizeof(T));
}

static SQInteger FunctionStreamWriteN(HSQUIRRELVM v)
{
	CStream* pStream = GetStream(v, 1);
	if (pStream == nullptr)
		return SQ_ERROR;
	SQInteger iFormat = 0;
	sq_getinteger(v, 3, &iFormat);
	SQInteger iValue = 0;
	SQFloat fValue = 0;
	// The value is read once and held in both forms: a float is truncated for the integer formats,
	// an integer converted for the float formats.
	if (sq_gettype(v, 2) == OT_FLOAT)
	{
		sq_getfloat(v, 2, &fValue);
		iValue = static_cast<SQInteger>(fValue);
	}
	else
	{
		sq_getinteger(v, 2, &iValue);
		fValue = static_cast<SQFloat>(iValue);
	}
	// A short write (a file opened for reading) is not reported: scripts have never seen it fail.
	switch (iFormat)
	{
	// Integer formats narrow with a cast that keeps the low bits, so 300 written with 'b' stores
	// the byte 44.
	case 'l':
		WriteValue(pStream, static_cast<int64_t>(iValue));
		break;
	case 'i':
		WriteValue(pStream, static_cast<int32_t>(iValue));
		break;
	case 's':
		WriteValue(pStream, static_cast<int16_t>(iValue));
		break;
	case 'w':
		WriteValue(pStream, static_cast<uint16_t>(iValue));
		break;
	case 'c':
		WriteValue(pStream, static_cast<int8_t>(iValue));
		break;
	case 'b':
		WriteValue(pStream, static_cast<uint8_t>(iValue));
		break;
	case 'f':
		WriteValue(pStream, static_cast<float>(fValue));
		break;
	case 'd':
		WriteValue(pStream, static_cast<double>(fValue));
		break;
	default:
		return sq_throwerror(v, _SC("invalid format"));
	}
	return 0;
}

static SQInteger FunctionStreamSeek(HSQUIRRELVM v)
{
	CStream* pStream = GetStream(v, 1);
	if (pStream == nullptr)
		return SQ_ERROR;
	SQInteger iOffset = 0;
	sq_getinteger(v, 2, &iOffset);
	SeekOrigin Origin = SeekOrigin::Begin;
	// The origin is optional and defaults to the begin; it is a character code: 'b', 'c' or 'e'.
	if (sq_gettop(v) > 2)
	{
		SQInteger iOrigin = 0;
		sq_getinteger(v, 3, &iOrigin);
		switch (iOrigin)
		{
		case 'b':
			Origin = SeekOrigin::Begin;
			break;
		case 'c':
			Origin = SeekOrigin::Current;
			break;
		case 'e':
			Origin = SeekOrigin::End;
			break;
		default:
			return sq_throwerror(v, _SC("invalid origin"));
		}
	}
	// A position outside the stream is refused with -1, not an error.
	sq_pushinteger(v, pStream->Seek(iOffset, Origin) ? 0 : -1);
	return 1;
}

static SQInteger FunctionStreamTell(HSQUIRRELVM v)
{
	CStream* pStream = GetStream(v, 1);
	if (pStream == nullptr)
		return SQ_ERROR;
	sq_pushinteger(v, pStream->Tell());
	return 1;
}

static SQInteger FunctionStreamLen(HSQUIRRELVM v)
{
	CStream* pStream = GetStream(v, 1);
	if (pStream == nullptr)
		return SQ_ERROR;
	sq_pushinteger(v, pStream->Len());
	return 1;
}

static SQInteger FunctionStreamFlush(HSQUIRRELVM v)
{
	CStream* pStream = GetStream(v, 1);
	if (pStream == nullptr)
		return SQ_ERROR;
	if (pStream->Flush())
		sq_pushinteger(v, 1);
	else
		sq_pushnull(v);
	return 1;
}

static SQInteger FunctionStreamEOS(HSQUIRRELVM v)
{
	CStream* pStream = GetStream(v, 1);
	if (pStream == nullptr)
		return SQ_ERROR;
	if (pStream->EOS())
		sq_pushinteger(v, 1);
	else
		sq_pushnull(v);
	return 1;
}

// Negative counts are minimums, so seek takes an optional origin; in the masks x is an instance
// and n a number.
static const FunctionEntry g_StreamMethods[] = {
    {_SC("readblob"), FunctionStreamReadBlob, 2, _SC("xn")},
    {_SC("readn"), FunctionStreamReadN, 2, _SC("xn")},
    {_SC("writeblob"), FunctionStreamWriteBlob, 2, _SC("xx")},
    {_SC("writen"), FunctionStreamWriteN, 3, _SC("xnn")},
    {_SC("seek"), FunctionStreamSeek, -2, _SC("xnn")},
    {_SC("tell"), FunctionStreamTell, 1, _SC("x")},
    {_SC("len"), FunctionStreamLen, 1, _SC("x")},
    {_SC("eos"), FunctionStreamEOS, 1, _SC("x")},
    {_SC("flush"), FunctionStreamFlush, 1, _SC("x")},
    {nullptr, nullptr, 0, nullptr},
};

void PushStreamClass(HSQUIRRELVM v)
{
	SQInteger iTop = sq_gettop(v);
	sq_pushregistrytable(v);
	sq_pushstring(v, STREAM_CLASS_KEY, -1);
	// When the cached class is found, removing the registry below it leaves the class on top.
	if (SQ_SUCCEEDED(sq_rawget(v, -2)) && sq_gettype(v, -1) == OT_CLASS)
	{
		sq_remove(v, -2); // the registry
		return;
	}
	// Whatever the failed lookup left is dropped before the class is built and stored in the
	// registry under the key.
	sq_settop(v, iTop);
	sq_pushregistrytable(v);
	sq_pushstring(v, STREAM_CLASS_KEY, -1);
	sq_newclass(v, SQFalse);
	sq_settypetag(v, -1, (SQUserPointer)&g_StreamTypeTag);
	RegisterFunctions(v, g_StreamMethods);
	sq_newslot(v, -3, SQFalse);
	// sq_newslot popped key and class, so the class is fetched back from the registry to leave it
	// on the stack.
	sq_pushstring(v, STREAM_CLASS_KEY, -1);
	sq_rawget(v, -2);
	sq_remove(v, -2);
	// Scripts see the base class too, as "stream" in the root table.
	sq_pushroottable(v);
	sq_pushstring(v, _SC("stream"), -1);
	// With class, root table and key on the stack, -3 is the class; sq_pop then drops the root
	// table, leaving the class on top.
	sq_push(v, -3);
	sq_newslot(v, -3, SQFalse);
	sq_pop(v, 1);
}

void DeclareStreamClass(HSQUIRRELVM v, const SQChar* szName, const void* pTypeTag)
{
	// The name goes below the base class; sq_newclass with SQTrue pops the base and pushes the
	// derived class, leaving name and class for the caller's sq_newslot.
	sq_pushstring(v, szName, -1);
	PushStreamClass(v);
	sq_newclass(v, SQTrue);
	sq_settypetag(v, -1, (SQUserPointer)pTypeTag);
}
} // namespace SqStd
