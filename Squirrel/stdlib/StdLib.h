// Helpers shared by the standard libraries.
#pragma once

#include <squirrel.h>

namespace SqStd
{
struct FunctionEntry
{
	const SQChar* m_szName;
	SQFUNCTION m_pFunction;
	SQInteger m_iParamsCheck;   // 0 = no check
	const SQChar* m_szTypeMask; // nullptr = no type check
};

// Adds each entry as a named native closure to the table or class on top of the stack.
void RegisterFunctions(HSQUIRRELVM v, const FunctionEntry* pEntries, bool bStatic = false);

// Raises "the index '<key>' does not exist" for the key at idx, as the machine does for a missing slot.
SQInteger ThrowIndexMissing(HSQUIRRELVM v, SQInteger idx);

// Fetches an optional integer parameter; a non-integer number is truncated.
SQInteger OptionalInteger(HSQUIRRELVM v, SQInteger idx, SQInteger iDefault);
} // namespace SqStd
