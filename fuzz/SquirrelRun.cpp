// Compiles arbitrary text as a Squirrel chunk and runs whatever compiles under a small step budget,
// with the standard libraries a resource sees. Errors are expected; crashes, hangs and memory that
// grows without bound (the fuzzer's memory limits) are the faults.
#include "SquirrelFuzzMachine.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	HSQUIRRELVM v = Machine();
	if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar*>(pData), (SQInteger)iSize, "fuzz", SQFalse)))
		RunUnderBudget(v);
	Forget(v);
	return 0;
}
