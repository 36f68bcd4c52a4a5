// Reads arbitrary bytes as a compiled closure stream and runs whatever loads under a small step
// budget. Refusals are expected; a crash, a hang or memory without bound is the fault, also in
// code that a crafted stream makes the machine run.
#include "SquirrelFuzzMachine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct SStream
{
	const uint8_t* m_pData;
	size_t m_iSize;
	size_t m_iPos;
};

static SQInteger Read(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
	SStream* s = static_cast<SStream*>(up);
	size_t n = s->m_iSize - s->m_iPos < (size_t)size ? s->m_iSize - s->m_iPos : (size_t)size;
	if (n == 0)
		return -1;
	memcpy(buf, s->m_pData + s->m_iPos, n);
	s->m_iPos += n;
	return (SQInteger)n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	HSQUIRRELVM v = Machine();
	SStream s{pData, iSize, 0};
	if (SQ_SUCCEEDED(sq_readclosure(v, Read, &s)))
		RunUnderBudget(v);
	Forget(v);
	return 0;
}
