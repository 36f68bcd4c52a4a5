// Reads arbitrary bytes as a compiled closure stream and runs whatever loads under a small step
// budget. Refusals are expected; a crash, a hang or memory without bound is the fault, also in
// code that a crafted stream makes the machine run.
#include "Squirrel/SqVM.h"
#include "squirrel.h"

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

static void Discard(HSQUIRRELVM, const SQChar*, ...)
{
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	static HSQUIRRELVM s_v = nullptr;
	if (s_v != nullptr && sq_getvmstate(s_v) != SQ_VMSTATE_IDLE)
	{
		sq_close(s_v);
		s_v = nullptr;
	}
	if (s_v == nullptr)
	{
		s_v = sq_open(1024);
		sq_setprintfunc(s_v, Discard, Discard);
	}
	HSQUIRRELVM v = s_v;
	sq_settop(v, 0);
	sq_newtable(v);
	sq_setroottable(v);
	SStream s{pData, iSize, 0};
	if (SQ_SUCCEEDED(sq_readclosure(v, Read, &s)))
	{
		v->m_iStepBudget = 20000;
		sq_pushroottable(v);
		sq_call(v, 1, SQFalse, SQFalse);
		v->m_iStepBudget = -1;
	}
	sq_settop(v, 0);
	sq_newtable(v);
	sq_setroottable(v);
	sq_collectgarbage(v);
	return 0;
}
