// Conversions of values between the engine and Squirrel.
#include <SquirrelScripting/ArgumentSqRef.h>
#include <SquirrelScripting/SqFunction.h>
#include <SquirrelScripting/SqNatives.h>
#include <SquirrelScripting/SqScriptEnvironment.h>
#include <SquirrelScripting/SqScriptReference.h>
#include <SquirrelScripting/SqScripting.h>

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/Assert.h>
#include <Engine/ObjectValue.h>
#include <Engine/Reflection.h>

#include <sqstdblob.h>

#include <cstring>

namespace Talvex3D
{

// Arrays nested deeper than this (or cyclic ones) end in UNDEFINED elements instead of recursing on.
constexpr int MAX_ARRAY_DEPTH = 32;
// Copies of another resource's values stop here (shared parts are copied each time they occur).
constexpr int MAX_COPIED_VALUES = 1 << 20;

// Pushes a new instance of a built-in value class holding the value; null when it cannot be made.
template <typename T> static void PushValueObject(HSQUIRRELVM v, ReflectedClass* pClass, const T& Value)
{
	auto* pObject = new CObjectValue<T>(pClass, Value);
	CSqScriptReference::PushReferenceable(pObject, v);
	// From here the instance alone keeps the object.
	pObject->Release();
}

CSqScriptEnvironment* CSqScripting::GetReceiver(HSQUIRRELVM v) const
{
	CSqScriptEnvironment* pEnvironment = GetCurrentEnvironment();
	return pEnvironment != nullptr ? pEnvironment : FindEnvironment(v);
}

// Pushes a copy of another resource's value at idx: plain data is copied, closures become native
// closures that call them in their own resource (pSource, null when it has stopped), blobs are
// copied, API objects are shared; what would lead into the other resource (its classes, their
// instances, threads, weak references) arrives as null.
static void PushCopy(CSqScripting* pVM, HSQUIRRELVM v, SQInteger idx, CSqScriptEnvironment* pSource, int iDepth,
                     int& iBudget)
{
	if (--iBudget < 0 || iDepth > MAX_ARRAY_DEPTH || SQ_FAILED(sq_reservestack(v, 8)))
	{
		sq_pushnull(v);
		return;
	}
	switch (sq_gettype(v, idx))
	{
	case OT_NULL:
	case OT_BOOL:
	case OT_INTEGER:
	case OT_FLOAT:
	case OT_STRING:
	case OT_NATIVECLOSURE:
		sq_push(v, idx);
		return;
	case OT_TABLE:
	case OT_ARRAY: {
		bool bArray = sq_gettype(v, idx) == OT_ARRAY;
		if (bArray)
			sq_newarray(v, 0);
		else
			sq_newtable(v);
		SQInteger iCopy = sq_gettop(v);
		sq_pushnull(v);
		while (SQ_SUCCEEDED(sq_next(v, idx)))
		{
			SQInteger iValue = sq_gettop(v);
			if (bArray)
			{
				PushCopy(pVM, v, iValue, pSource, iDepth + 1, iBudget);
				sq_arrayappend(v, iCopy);
			}
			else
			{
				PushCopy(pVM, v, iValue - 1, pSource, iDepth + 1, iBudget);
				PushCopy(pVM, v, iValue, pSource, iDepth + 1, iBudget);
				if (sq_gettype(v, -2) == OT_NULL || SQ_FAILED(sq_newslot(v, iCopy, SQFalse)))
					sq_settop(v, iValue);
			}
			sq_settop(v, iValue - 2);
		}
		sq_settop(v, iCopy);
		return;
	}
	case OT_CLOSURE: {
		auto* pFunction = new CSqFunction(pSource, v, idx);
		PushFunctionCallback(v, pFunction);
		pFunction->Release();
		return;
	}
	case OT_INSTANCE: {
		SQUserPointer pData = nullptr;
		if (SQ_SUCCEEDED(sqstd_getblob(v, idx, &pData)))
		{
			SQInteger iSize = sqstd_getblobsize(v, idx);
			SQUserPointer pCopy = sqstd_createblob(v, iSize);
			if (pCopy == nullptr)
				break;
			if (iSize > 0)
				std::memcpy(pCopy, pData, static_cast<size_t>(iSize));
			return;
		}
		if (pVM->ToObject(v, idx) != nullptr)
		{
			sq_push(v, idx);
			return;
		}
		break;
	}
	default:
		break;
	}
	sq_pushnull(v);
}

bool CSqScripting::PushArgument(const CArgument* pArgument, HSQUIRRELVM v)
{
	if (pArgument == nullptr)
	{
		sq_pushnull(v);
		return true;
	}
	switch (pArgument->GetType())
	{
	case ARGUMENT_BOOLEAN:
		sq_pushbool(v, static_cast<const CArgumentBoolean*>(pArgument)->m_bValue ? SQTrue : SQFalse);
		return true;
	case ARGUMENT_STRING: {
		auto* pString = static_cast<const CArgumentString*>(pArgument);
		sq_pushstring(v, pString->GetString() != nullptr ? pString->GetString() : "",
		              static_cast<SQInteger>(pString->GetLength()));
		return true;
	}
	case ARGUMENT_INTEGER:
		sq_pushinteger(v, static_cast<const CArgumentInteger*>(pArgument)->m_Value);
		return true;
	case ARGUMENT_FLOAT:
		sq_pushfloat(v, static_cast<const CArgumentFloat*>(pArgument)->m_Value);
		return true;
	case ARGUMENT_LONGINTEGER:
		sq_pushinteger(v, static_cast<const CArgumentLongInteger*>(pArgument)->m_Value);
		return true;
	case ARGUMENT_DOUBLE:
		sq_pushfloat(v, static_cast<SQFloat>(static_cast<const CArgumentDouble*>(pArgument)->m_Value));
		return true;
	case ARGUMENT_NETOBJECT:
	case ARGUMENT_OBJECT:
		CSqScriptReference::PushReferenceable(pArgument->ToObject(), v);
		return true;
	case ARGUMENT_VECTOR2D:
		if (ReflectedClass* pClass = m_pScripting->m_Global.m_pVec2Class)
		{
			PushValueObject(v, pClass, static_cast<const CArgumentVector2D*>(pArgument)->m_Value);
			return true;
		}
		break;
	case ARGUMENT_VECTOR3D:
		if (ReflectedClass* pClass = m_pScripting->m_Global.m_pVec3Class)
		{
			PushValueObject(v, pClass, static_cast<const CArgumentVector3D*>(pArgument)->m_Value);
			return true;
		}
		break;
	case ARGUMENT_MATRIX4X4: {
		ReflectedClass* pMatrix4x4Class = m_pScripting->m_Global.m_pMatrix4x4Class;
		TALVEX_ASSERT(pMatrix4x4Class);
		if (pMatrix4x4Class == nullptr)
			break;
		PushValueObject(v, pMatrix4x4Class, static_cast<const CArgumentMatrix4x4*>(pArgument)->m_Value);
		return true;
	}
	case ARGUMENT_ARRAY: {
		auto* pArray = static_cast<const CArgumentArray*>(pArgument);
		if (SQ_FAILED(sq_reservestack(v, 4)))
			break;
		sq_newarray(v, static_cast<SQInteger>(pArray->GetCount()));
		for (size_t i = 0; i < pArray->GetCount(); i++)
		{
			sq_pushinteger(v, static_cast<SQInteger>(i));
			PushArgument(pArray->Get(i), v);
			sq_rawset(v, -3);
		}
		return true;
	}
	case ARGUMENT_MAP: {
		if (SQ_FAILED(sq_reservestack(v, 4)))
			break;
		sq_newtable(v);
		for (const auto& Entry : *static_cast<const CArgumentMap*>(pArgument))
		{
			sq_pushstring(v, Entry.first.data(), static_cast<SQInteger>(Entry.first.size()));
			PushArgument(Entry.second, v);
			sq_newslot(v, -3, SQFalse);
		}
		return true;
	}
	case ARGUMENT_BYTES: {
		auto* pBytes = static_cast<const CArgumentBytes*>(pArgument);
		SQUserPointer pData = sqstd_createblob(v, static_cast<SQInteger>(pBytes->GetLength()));
		if (pData == nullptr)
			break;
		if (pBytes->GetLength() > 0)
			std::memcpy(pData, pBytes->GetData(), pBytes->GetLength());
		return true;
	}
	case ARGUMENT_FUNCTION: {
		CFunction* pFunction = static_cast<const CArgumentFunction*>(pArgument)->GetFunction();
		if (pFunction == nullptr)
			break;
		// A closure of the receiving resource is itself again; any other function (another
		// resource's closure too: it would lead to that resource's root table) becomes a native
		// closure that calls it.
		CSqScriptEnvironment* pReceiver = GetReceiver(v);
		if (auto* pSqFunction = dynamic_cast<CSqFunction*>(pFunction);
		    pSqFunction != nullptr && pSqFunction->GetClosure().m_pOwner == this &&
		    (pReceiver == nullptr || pSqFunction->IsFrom(pReceiver)))
			pSqFunction->PushClosure(v);
		else
			PushFunctionCallback(v, pFunction);
		return true;
	}
	case ARGUMENT_SQREF: {
		auto* pReference = static_cast<const CArgumentSqRef*>(pArgument);
		pReference->Push(v);
		CSqScriptEnvironment* pReceiver = GetReceiver(v);
		if (pReceiver != nullptr && !pReference->IsFrom(pReceiver))
		{
			int iBudget = MAX_COPIED_VALUES;
			PushCopy(this, v, sq_gettop(v), pReference->GetLiveEnvironment(), 0, iBudget);
			sq_remove(v, -2);
		}
		return true;
	}
	default:
		break;
	}
	// NIL, TABLE, VECTOR4D, UNDEFINED, LUAREF, JSVALUE and unknown tags have no Squirrel form; the
	// others that end here could not be made.
	sq_pushnull(v);
	switch (pArgument->GetType())
	{
	case ARGUMENT_VECTOR2D:
	case ARGUMENT_VECTOR3D:
	case ARGUMENT_MATRIX4X4:
	case ARGUMENT_ARRAY:
	case ARGUMENT_MAP:
	case ARGUMENT_BYTES:
		return false;
	default:
		return true;
	}
}

static CArgument* CreateArgumentAt(CSqScripting* pVM, HSQUIRRELVM v, SQInteger idx, int iDepth);

static CArgument* CreateArray(CSqScripting* pVM, HSQUIRRELVM v, SQInteger idx, int iDepth)
{
	SQInteger iSize = sq_getsize(v, idx);
	auto* pArray = new CArgumentArray(static_cast<size_t>(iSize > 0 ? (iSize < 1024 ? iSize : 1024) : 0));
	if (SQ_FAILED(sq_reservestack(v, 4)))
		return pArray;
	for (SQInteger i = 0; i < iSize; i++)
	{
		sq_pushinteger(v, i);
		if (SQ_FAILED(sq_rawget(v, idx)))
		{
			pArray->AddUndefined();
			continue;
		}
		if (iDepth >= MAX_ARRAY_DEPTH)
			pArray->AddUndefined();
		else
			pArray->Push(CreateArgumentAt(pVM, v, sq_gettop(v), iDepth + 1));
		sq_pop(v, 1);
	}
	return pArray;
}

static CArgument* CreateArgumentAt(CSqScripting* pVM, HSQUIRRELVM v, SQInteger idx, int iDepth)
{
	switch (sq_gettype(v, idx))
	{
	case OT_NULL:
		return CArgument::Create(ARGUMENT_NIL);
	case OT_BOOL: {
		SQBool bValue = SQFalse;
		sq_getbool(v, idx, &bValue);
		return new CArgumentBoolean(bValue != SQFalse);
	}
	case OT_INTEGER: {
		SQInteger iValue = 0;
		sq_getinteger(v, idx, &iValue);
		if (iValue >= -2147483647LL - 1 && iValue <= 2147483646LL)
			return new CArgumentInteger(static_cast<int32_t>(iValue));
		return new CArgumentLongInteger(iValue);
	}
	case OT_FLOAT: {
		SQFloat fValue = 0;
		sq_getfloat(v, idx, &fValue);
		return new CArgumentFloat(fValue);
	}
	case OT_STRING: {
		const SQChar* szText = nullptr;
		sq_getstring(v, idx, &szText);
		return new CArgumentString(szText, static_cast<size_t>(sq_getsize(v, idx)));
	}
	case OT_ARRAY:
		return CreateArray(pVM, v, idx, iDepth);
	case OT_CLOSURE: {
		// Outside any call (the host reading a global) the function belongs to the thread's environment.
		auto* pFunction = new CSqFunction(pVM->GetReceiver(v), v, idx);
		auto* pArgument = new CArgumentFunction(pFunction);
		pFunction->Release();
		return pArgument;
	}
	case OT_INSTANCE: {
		SQUserPointer pData = nullptr;
		if (SQ_SUCCEEDED(sqstd_getblob(v, idx, &pData)))
			return new CArgumentBytes(static_cast<const uint8_t*>(pData),
			                          static_cast<size_t>(sqstd_getblobsize(v, idx)));
		if (CBaseObject* pObject = pVM->ToObject(v, idx))
			return Reflection::ToArgument(pObject, pVM->GetScripting());
		break;
	}
	default:
		break;
	}
	return new CArgumentSqRef(pVM, v, idx, pVM->GetReceiver(v));
}

CArgument* CSqScripting::CreateArgument(HSQUIRRELVM v, SQInteger idx)
{
	if (idx < 0)
		idx = sq_gettop(v) + idx + 1;
	return CreateArgumentAt(this, v, idx, 0);
}

} // namespace Talvex3D
