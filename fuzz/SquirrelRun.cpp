// Compiles arbitrary text as a Squirrel chunk and runs whatever compiles under a step budget, with
// the standard libraries a resource sees. Errors are expected; crashes and hangs are the faults.
#include "Squirrel/SqVM.h"
#include "sqstdblob.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"

#include <cstddef>
#include <cstdint>

static void Discard(HSQUIRRELVM, const SQChar*, ...)
{
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	HSQUIRRELVM v = sq_open(1024);
	sq_setprintfunc(v, Discard, Discard);
	sq_pushroottable(v);
	sqstd_register_bloblib(v);
	sqstd_register_mathlib(v);
	sqstd_register_stringlib(v);
	sq_pop(v, 1);
	if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar*>(pData), (SQInteger)iSize, "fuzz", SQFalse)))
	{
		v->m_iStepBudget = 50000;
		sq_pushroottable(v);
		sq_call(v, 1, SQFalse, SQFalse);
		sq_collectgarbage(v);
	}
	sq_close(v);
	return 0;
}
