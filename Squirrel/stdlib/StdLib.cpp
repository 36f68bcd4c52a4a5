/*
 * Small helpers the native libraries share: registering a table of native closures, raising the
 * missing-index error, and reading an optional integer argument.
 */
#include "StdLib.h"

#include <string>

namespace SqStd
{
void RegisterFunctions(HSQUIRRELVM v, const FunctionEntry* pEntries, bool bStatic)
{
	// The table ends at the first entry with a null name; each pass pushes a key and a closure,
	// and sq_newslot at -3 pops both, leaving the target table or class on top again.
	for (const FunctionEntry* pEntry = pEntries; pEntry->m_szName != nullptr; ++pEntry)
	{
		sq_pushstring(v, pEntry->m_szName, -1);
		sq_newclosure(v, pEntry->m_pFunction, 0);
		if (pEntry->m_iParamsCheck != 0 || pEntry->m_szTypeMask != nullptr)
			sq_setparamscheck(v, pEntry->m_iParamsCheck, pEntry->m_szTypeMask);
		sq_setnativeclosurename(v, -1, pEntry->m_szName);
		sq_newslot(v, -3, bStatic ? SQTrue : SQFalse);
	}
}

SQInteger ThrowIndexMissing(HSQUIRRELVM v, SQInteger idx)
{
	sq_tostring(v, idx);
	const SQChar* szKey = _SC("?");
	sq_getstring(v, -1, &szKey);
	std::string strError = std::string("the index '") + szKey + "' does not exist";
	sq_pop(v, 1);
	return sq_throwerror(v, strError.c_str());
}

SQInteger OptionalInteger(HSQUIRRELVM v, SQInteger idx, SQInteger iDefault)
{
	if (sq_gettop(v) < idx)
		return iDefault;
	SQInteger iValue = iDefault;
	if (sq_gettype(v, idx) == OT_FLOAT)
	{
		SQFloat fValue = 0;
		sq_getfloat(v, idx, &fValue);
		return static_cast<SQInteger>(fValue);
	}
	sq_getinteger(v, idx, &iValue);
	return iValue;
}
} // namespace SqStd
