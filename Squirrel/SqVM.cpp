#include "SqVM.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace
{
const SQInteger MAX_FRAMES = 20000;
const int MAX_NESTING = 100; // natives and nested interpreter loops on the C stack
const SQInteger NATIVE_STACK_RESERVE = 64;

inline SqVal WeakTarget(const SQObject& w)
{
	return SqVal(w._unVal.pWeakRef->m_Target);
}
} // namespace

void SqFormatValue(const SQObject& o, std::string& out)
{
	char buf[64];
	switch (o._type)
	{
	case OT_STRING:
		out.assign(o._unVal.pString->m_szData, (size_t)o._unVal.pString->m_iLen);
		return;
	case OT_INTEGER:
		*std::to_chars(buf, buf + sizeof(buf) - 1, (long long)o._unVal.nInteger).ptr = 0;
		break;
	case OT_FLOAT:
		snprintf(buf, sizeof(buf), "%g", (double)o._unVal.fFloat);
		break;
	case OT_BOOL:
		out = o._unVal.nInteger ? "true" : "false";
		return;
	case OT_NULL:
		out = "null";
		return;
	default:
		snprintf(buf, sizeof(buf), "(%s : 0x%p)", SqTypeName(o._type), (void*)o._unVal.pRefCounted);
		break;
	}
	out = buf;
}

std::string SqDescribeValue(const SQObject& o)
{
	char buf[64];
	switch (o._type)
	{
	case OT_STRING:
		return std::string(o._unVal.pString->m_szData, (size_t)o._unVal.pString->m_iLen);
	case OT_INTEGER:
		snprintf(buf, sizeof(buf), "%lld", (long long)o._unVal.nInteger);
		return buf;
	case OT_FLOAT:
		snprintf(buf, sizeof(buf), "%.14g", (double)o._unVal.fFloat);
		return buf;
	default:
		return SqTypeName(o._type);
	}
}

SQVM::SQVM(SQSharedState* ss, SQInteger capacity) : SQRefCounted(OT_THREAD), m_pShared(ss)
{
	m_iReserved = capacity;
	m_pStack = static_cast<SqVal*>(::operator new(sizeof(SqVal) * (size_t)capacity));
	GrowStack(capacity < 1024 ? capacity - 1 : 1023);
	m_Frames.reserve(64);
}

bool SQVM::GrowStack(SQInteger n)
{
	if (n >= m_iReserved)
		return false;
	SQInteger capacity = m_iCapacity * 2 > n + 1 ? m_iCapacity * 2 : n + 1;
	if (capacity > m_iReserved)
		capacity = m_iReserved;
	for (SQInteger i = m_iCapacity; i < capacity; i++)
		new (&m_pStack[i]) SqVal();
	m_iCapacity = capacity;
	return true;
}

SQVM::~SQVM()
{
	ClearRefs();
	for (SQInteger i = 0; i < m_iCapacity; i++)
		m_pStack[i].~SqVal();
	::operator delete(m_pStack);
	if (m_pReleaseHook)
		m_pReleaseHook(m_pForeign, 0);
}

void SQVM::Traverse(void (*visit)(SQObject&, void*), void* user)
{
	for (SQInteger i = 0; i < m_iTop; i++)
		visit(m_pStack[i], user);
	visit(m_Root, user);
	visit(m_ErrorHandler, user);
	visit(m_LastError, user);
	visit(m_DebugHook, user);
	visit(m_ThreadFunc, user);
}

void SQVM::ClearRefs()
{
	CloseOuters(m_pStack);
	for (SQInteger i = 0; i < m_iCapacity && i < m_iTop + 1; i++)
		m_pStack[i].Null();
	m_iTop = 0;
	m_iStackBase = 0;
	m_Frames.clear();
	m_Traps.clear();
	m_Root.Null();
	m_ErrorHandler.Null();
	m_LastError.Null();
	m_DebugHook.Null();
	m_bHookOn = m_pNativeHook != nullptr;
	m_ThreadFunc.Null();
}

SQTable* SQVM::RootTable()
{
	return m_Root._type == OT_TABLE ? m_Root.Table() : nullptr;
}

// ---- errors

bool SQVM::Raise(const char* fmt, ...)
{
	char buf[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	m_LastError = SqMakeString(m_pShared, buf);
	return false;
}

bool SQVM::RaiseValue(const SQObject& o)
{
	m_LastError = o;
	return false;
}

void SQVM::CallErrorHandler()
{
	if (m_bErrorReported || m_iRaiseError <= 0)
		return;
	m_bErrorReported = true;
	if (m_ErrorHandler._type != OT_CLOSURE && m_ErrorHandler._type != OT_NATIVECLOSURE)
		return;
	SqVal err = m_LastError;
	SqVal handler = m_ErrorHandler;
	SqVal args[2] = {m_Root, err};
	SqVal res;
	int saved = m_iRaiseError;
	m_iRaiseError = 0;
	CallValue(handler, args, 2, res, false);
	m_iRaiseError = saved;
	m_LastError = err;
	m_bErrorReported = true;
}

// ---- closures and outers

void SQVM::CloseOuters(SqVal* from)
{
	while (m_pOpenOuters && m_pOpenOuters->m_pValue >= from)
	{
		SQOuter* o = m_pOpenOuters;
		m_pOpenOuters = o->m_pNextOpen;
		o->m_Closed = *o->m_pValue;
		o->m_pValue = &o->m_Closed;
		o->m_pNextOpen = nullptr;
		if (--o->m_uRefs == 0) // the open list's reference
			SqFreeObject(o);
	}
}

SqVal SQVM::MakeClosure(SQFunctionProto* proto, SqVal* base, SQClosure* parent, SqVal* defaults)
{
	SQClosure* c = new SQClosure();
	m_pShared->Track(c);
	SqVal cv(c);
	c->m_Proto = SqVal(static_cast<SQRefCounted*>(proto));
	c->m_Outers.reserve(proto->m_Outers.size());
	for (auto& od : proto->m_Outers)
	{
		if (od.m_bFromLocal)
		{
			SqVal* slot = base + od.m_iIndex;
			SQOuter** pp = &m_pOpenOuters;
			while (*pp && (*pp)->m_pValue > slot)
				pp = &(*pp)->m_pNextOpen;
			SQOuter* o = *pp;
			if (!o || o->m_pValue != slot)
			{
				o = new SQOuter();
				m_pShared->Track(o);
				o->m_pValue = slot;
				o->m_pNextOpen = *pp;
				o->m_uRefs = 1; // held by the open list
				*pp = o;
			}
			c->m_Outers.push_back(SqVal(static_cast<SQRefCounted*>(o)));
		}
		else if (parent && (size_t)od.m_iIndex < parent->m_Outers.size())
			c->m_Outers.push_back(parent->m_Outers[(size_t)od.m_iIndex]);
		else
			c->m_Outers.push_back(SqVal());
	}
	if (defaults)
		for (SQInteger i = 0; i < proto->m_iDefaults; i++)
			c->m_Defaults.push_back(defaults[i]);
	// only a class gives a closure its base class: one made inside a method has none
	if (parent)
		c->m_Root = parent->m_Root;
	else if (m_Root._type == OT_TABLE)
		c->m_Root = SqVal(SqGetWeakRef(m_Root.Ref()));
	return cv;
}

// ---- calls

// The arguments of a call whose count is not the closure's parameter count: defaults fill the
// missing ones, a variadic closure takes the rest.
bool SQVM::AdjustArguments(SQClosure* c, SqVal* b, SQInteger nargs)
{
	SQFunctionProto* p = c->Proto();
	SQInteger nparams = p->m_iParams;
	if (nargs < nparams)
	{
		SQInteger missing = nparams - nargs;
		if (missing > p->m_iDefaults)
			return Raise("wrong number of parameters");
		for (SQInteger i = nargs; i < nparams; i++)
			b[i] = c->m_Defaults[(size_t)(i - (nparams - p->m_iDefaults))];
	}
	else if (!p->m_bVarargs)
		return Raise("wrong number of parameters");
	return true;
}

// After the stack was found large enough: the array of extra arguments and the bound environment.
void SQVM::BindVarargsAndEnv(SQClosure* c, SqVal* b, SQInteger nargs)
{
	SQFunctionProto* p = c->Proto();
	if (p->m_bVarargs)
	{
		SQArray* va = SqNewArray(m_pShared, 0);
		SqVal vav(va);
		for (SQInteger i = p->m_iParams; i < nargs; i++)
			va->m_Values.push_back(std::move(b[i]));
		b[p->m_iParams] = std::move(vav);
	}
	if (c->m_Env._type == OT_WEAKREF)
		b[0] = c->m_Env.WeakRef()->m_Target;
}

bool SQVM::EnterClosure(SQClosure* c, SQInteger base, SQInteger nargs, SQInteger target, bool bRoot)
{
	SQFunctionProto* p = c->Proto();
	SqVal* b = m_pStack + base;
	if (nargs != p->m_iParams && !AdjustArguments(c, b, nargs))
		return false;
	if (!HasStack(base + p->m_iStackSize + NATIVE_STACK_RESERVE) || (SQInteger)m_Frames.size() >= MAX_FRAMES)
		return Raise("stack overflow");
	if (p->m_bVarargs || c->m_Env._type == OT_WEAKREF)
		BindVarargsAndEnv(c, b, nargs);
	SqCallInfo& ci = m_Frames.Push();
	ci.m_pFunc = c;
	ci.m_pPc = p->m_Code.data();
	ci.m_pK = p->m_Constants.data();
	ci.m_iBase = base;
	ci.m_iTarget = target;
	SQInteger top = base + p->m_iStackSize;
	ci.m_iTop = top;
	ci.m_bRoot = bRoot;
	ci.m_bCtor = false;
	ci.m_pGen = nullptr;
	if (m_iTop < top)
		m_iTop = top;
	if (m_bHookOn) [[unlikely]]
		CallDebugHook('c', 0);
	return true;
}

void SQVM::LeaveFrame()
{
	if (m_bHookOn) [[unlikely]]
		CallDebugHook('r', 0);
	SqCallInfo& ci = m_Frames.back();
	SQInteger fi = (SQInteger)m_Frames.size() - 1;
	while (!m_Traps.empty() && m_Traps.back().m_iFrame >= fi)
		m_Traps.pop_back();
	SqVal* b = m_pStack + ci.m_iBase;
	if (m_pOpenOuters && m_pOpenOuters->m_pValue >= b)
		CloseOuters(b);
	if (ci.m_pGen)
		ci.m_pGen->m_eState = SQGenerator::Dead;
	// registers the caller owns (the arguments, and what lies below its top) keep their values
	// until it overwrites them
	SqVal* from = b;
	if (!ci.m_bRoot && fi > 0 && m_pStack + m_Frames[(size_t)fi - 1].m_iTop > from)
		from = m_pStack + m_Frames[(size_t)fi - 1].m_iTop;
	for (SqVal *p = from, *end = m_pStack + ci.m_iTop; p < end; p++)
	{
		if (ISREFCOUNTED(p->_type))
			p->Null();
		else
		{
			p->_type = OT_NULL;
			p->_unVal.nInteger = 0;
		}
	}
	m_Frames.pop_back();
	if (!m_Frames.empty() && m_Frames.back().m_pPc)
		m_iTop = m_Frames.back().m_iTop > m_iTop ? m_iTop : m_Frames.back().m_iTop;
}

bool SqCompileTypeMask(const char* mask, std::vector<SQInteger>& out)
{
	out.clear();
	SQInteger cur = 0;
	for (const char* p = mask; *p; p++)
	{
		switch (*p)
		{
		case ' ':
			continue;
		case 'o':
			cur |= _RT_NULL;
			break;
		case 'i':
			cur |= _RT_INTEGER;
			break;
		case 'f':
			cur |= _RT_FLOAT;
			break;
		case 'n':
			cur |= _RT_INTEGER | _RT_FLOAT;
			break;
		case 's':
			cur |= _RT_STRING;
			break;
		case 't':
			cur |= _RT_TABLE;
			break;
		case 'a':
			cur |= _RT_ARRAY;
			break;
		case 'u':
			cur |= _RT_USERDATA;
			break;
		case 'c':
			cur |= _RT_CLOSURE | _RT_NATIVECLOSURE;
			break;
		case 'b':
			cur |= _RT_BOOL;
			break;
		case 'g':
			cur |= _RT_GENERATOR;
			break;
		case 'p':
			cur |= _RT_USERPOINTER;
			break;
		case 'v':
			cur |= _RT_THREAD;
			break;
		case 'x':
			cur |= _RT_INSTANCE;
			break;
		case 'y':
			cur |= _RT_CLASS;
			break;
		case 'r':
			cur |= _RT_WEAKREF;
			break;
		case '.':
			cur = -1;
			out.push_back(cur);
			cur = 0;
			continue;
		case '|':
			continue;
		default:
			return false;
		}
		if (p[1] != '|')
		{
			out.push_back(cur);
			cur = 0;
		}
	}
	return true;
}

// The types a parameter mask accepts, by name in type order ("integer|float").
static std::string TypeMaskNames(SQInteger mask)
{
	static const SQObjectType types[] = {OT_NULL,      OT_INTEGER,     OT_FLOAT,    OT_BOOL,      OT_STRING,
	                                     OT_TABLE,     OT_ARRAY,       OT_USERDATA, OT_CLOSURE,   OT_NATIVECLOSURE,
	                                     OT_GENERATOR, OT_USERPOINTER, OT_THREAD,   OT_FUNCPROTO, OT_CLASS,
	                                     OT_INSTANCE,  OT_WEAKREF,     OT_OUTER};
	std::string names;
	for (SQObjectType t : types)
		if (mask & _RAW_TYPE(t))
		{
			if (!names.empty())
				names += '|';
			names += SqTypeName(t);
		}
	return names;
}

bool SQVM::CallNative(SQNativeClosure* nc, SQInteger base, SQInteger nargs, SQInteger target)
{
	if (m_iNesting + m_iOuterNesting >= MAX_NESTING)
		return Raise("Native stack overflow");
	if (nc->m_iParamsCheck > 0 && nargs != nc->m_iParamsCheck)
		return Raise("wrong number of parameters");
	if (nc->m_iParamsCheck < 0 && nargs < -nc->m_iParamsCheck)
		return Raise("wrong number of parameters");
	for (size_t i = 0; i < nc->m_TypeCheck.size() && (SQInteger)i < nargs; i++)
	{
		SQInteger m = nc->m_TypeCheck[i];
		if (m != -1 && !(m & _RAW_TYPE(m_pStack[base + (SQInteger)i]._type)))
			return Raise("parameter %d has an invalid type '%s' ; expected: '%s'", (int)i,
			             SqTypeName(m_pStack[base + (SQInteger)i]._type), TypeMaskNames(m).c_str());
	}
	SQInteger nouters = (SQInteger)nc->m_Outers.size();
	if (!HasStack(base + nargs + nouters + NATIVE_STACK_RESERVE) || (SQInteger)m_Frames.size() >= MAX_FRAMES)
		return Raise("stack overflow");
	if (nc->m_Env._type == OT_WEAKREF)
		m_pStack[base] = nc->m_Env.WeakRef()->m_Target;
	SQInteger oldTop = m_iTop, oldBase = m_iStackBase;
	for (SQInteger i = 0; i < nouters; i++)
		m_pStack[base + nargs + i] = nc->m_Outers[(size_t)i];
	m_iStackBase = base;
	m_iTop = base + nargs + nouters;
	SqCallInfo ci;
	ci.m_pFunc = nc;
	ci.m_pPc = nullptr;
	ci.m_pK = nullptr;
	ci.m_iBase = base;
	ci.m_iTarget = target;
	ci.m_iTop = m_iTop;
	ci.m_bRoot = true;
	ci.m_bCtor = false;
	ci.m_pGen = nullptr;
	m_Frames.push_back(ci);
	m_iNesting++;
	SqVal keep(static_cast<SQRefCounted*>(nc));
	SQInteger ret = nc->m_pFunction(this);
	m_iNesting--;
	m_Frames.pop_back();
	SqVal result;
	bool ok = true;
	if (ret < 0)
		ok = false; // a null error is a clean "not found" from a _get or _set
	else if (ret > 0 && m_iTop > m_iStackBase)
		result = m_pStack[m_iTop - 1];
	// the arguments are the caller's registers and keep their values
	for (SQInteger i = base + nargs; i < m_iTop; i++)
		m_pStack[i].Null();
	m_iTop = oldTop;
	m_iStackBase = oldBase;
	if (ok && target >= 0)
		m_pStack[target] = std::move(result);
	return ok;
}

// Sets up a call of the value at fn with nargs values (this first) after it. Script closures get a
// frame pushed (bEntered); everything else runs to completion here and leaves its result at target.
bool SQVM::PrepareCall(SQInteger fn, SQInteger nargs, SQInteger target, bool& bEntered)
{
	bEntered = false;
	SqVal& f = m_pStack[fn];
	switch (f._type)
	{
	case OT_CLOSURE: {
		SQClosure* c = f.Closure();
		if (c->Proto()->m_bGenerator)
		{
			SQInteger savedTop = m_iTop;
			if (!EnterClosure(c, fn + 1, nargs, -1, true))
				return false;
			if (m_bHookOn)
				CallDebugHook('r', 0);
			SqCallInfo ci = m_Frames.back();
			m_Frames.pop_back();
			SQGenerator* g = new SQGenerator();
			m_pShared->Track(g);
			SqVal gv(static_cast<SQRefCounted*>(g));
			g->m_Closure = f;
			g->m_Stack.resize((size_t)(ci.m_iTop - ci.m_iBase));
			for (SQInteger i = ci.m_iBase; i < ci.m_iTop; i++)
				g->m_Stack[(size_t)(i - ci.m_iBase)] = std::move(m_pStack[i]);
			m_iTop = savedTop;
			if (target >= 0)
				m_pStack[target] = std::move(gv);
			return true;
		}
		if (!EnterClosure(c, fn + 1, nargs, target, false))
			return false;
		bEntered = true;
		return true;
	}
	case OT_NATIVECLOSURE:
		return CallNative(f.Native(), fn + 1, nargs, target);
	case OT_CLASS: {
		SqVal inst;
		SQClass* cls = f.Class();
		if (!CreateInstance(cls, inst))
			return false;
		const SqVal* pCtor = cls->Constructor();
		if (pCtor && (pCtor->_type == OT_CLOSURE || pCtor->_type == OT_NATIVECLOSURE))
		{
			SqVal ctor = *pCtor;
			m_pStack[fn + 1] = inst;
			m_pStack[fn] = ctor;
			if (!Call(fn, nargs, false))
				return false;
		}
		if (target >= 0)
			m_pStack[target] = std::move(inst);
		return true;
	}
	case OT_TABLE:
	case OT_INSTANCE:
	case OT_USERDATA: {
		SqVal mm;
		if (GetDelegateMeta(f, MT_CALL, mm))
		{
			// _call receives the called object as this and the original this as first argument
			if (!HasStack(fn + nargs + 2))
				return Raise("stack overflow");
			for (SQInteger i = fn + nargs; i > fn; i--)
				m_pStack[i + 1] = std::move(m_pStack[i]);
			m_pStack[fn + 1] = f;
			m_pStack[fn] = mm;
			if (m_iTop < fn + nargs + 2)
				m_iTop = fn + nargs + 2;
			if (!Call(fn, nargs + 1, false))
				return false;
			if (target >= 0 && target != fn)
				m_pStack[target] = m_pStack[fn];
			return true;
		}
		break;
	}
	default:
		break;
	}
	return Raise("attempt to call '%s'", SqTypeName(f._type));
}

bool SQVM::Call(SQInteger fn, SQInteger nargs, bool bRaise)
{
	// A call that does not report (a metamethod, a native's quiet call) hides the handler from
	// everything it runs, unless something inside asks to report again.
	int savedRaise = m_iRaiseError;
	if (bRaise)
		m_iRaiseError++;
	else
		m_iRaiseError = 0;
	SQInteger savedTop = m_iTop;
	if (m_iTop < fn + nargs + 1)
		m_iTop = fn + nargs + 1;
	bool bEntered;
	SQInteger savedEntry = m_iCallEntry;
	m_iCallEntry = (SQInteger)m_Frames.size();
	bool ok = PrepareCall(fn, nargs, fn, bEntered);
	if (ok && bEntered)
	{
		m_Frames.back().m_bRoot = true;
		if (m_iNesting + m_iOuterNesting >= MAX_NESTING)
		{
			LeaveFrame();
			ok = Raise("Native stack overflow");
		}
		else
		{
			ESqExecResult r = Execute((SQInteger)m_Frames.size() - 1);
			ok = r != EXEC_ERROR;
			if (r == EXEC_SUSPENDED)
			{
				// the frames stay on this thread's stack until it is woken up
				m_iRaiseError = savedRaise;
				m_iCallEntry = savedEntry;
				return true;
			}
		}
	}
	// A closure that cannot even start reports only when nothing else runs on this VM; an error
	// leaving the call is the caller's to report again, where it lands.
	if (!ok && bRaise && !bEntered && m_Frames.empty() && m_pStack[fn]._type == OT_CLOSURE)
		CallErrorHandler();
	m_iRaiseError = savedRaise;
	m_iCallEntry = savedEntry;
	m_bErrorReported = false;
	for (SQInteger i = fn + 1; i < m_iTop && i >= savedTop; i++)
		m_pStack[i].Null();
	m_iTop = savedTop > fn + 1 ? savedTop : fn + 1;
	return ok;
}

bool SQVM::CallValue(const SQObject& fn, const SQObject* args, SQInteger nargs, SqVal& result, bool bRaise)
{
	SQInteger savedTop = m_iTop, savedBase = m_iStackBase;
	if (!HasStack(m_iTop + nargs + 2 + NATIVE_STACK_RESERVE))
		return Raise("stack overflow");
	SQInteger f = m_iTop;
	m_pStack[f] = fn;
	for (SQInteger i = 0; i < nargs; i++)
		m_pStack[f + 1 + i] = args[i];
	m_iTop = f + 1 + nargs;
	bool ok = Call(f, nargs, bRaise);
	if (ok)
		result = std::move(m_pStack[f]);
	for (SQInteger i = f; i < m_iTop; i++)
		m_pStack[i].Null();
	m_iTop = savedTop;
	m_iStackBase = savedBase;
	return ok;
}

bool SQVM::HandleException(SQInteger entryFrame)
{
	if (!m_Traps.empty() && m_Traps.back().m_iFrame >= entryFrame)
	{
		SqTrap t = m_Traps.back();
		m_Traps.pop_back();
		while ((SQInteger)m_Frames.size() - 1 > t.m_iFrame)
			LeaveFrame();
		SqCallInfo& ci = m_Frames.back();
		SQClosure* c = static_cast<SQClosure*>(ci.m_pFunc);
		ci.m_pPc = c->Proto()->m_Code.data() + t.m_iCatchPc;
		m_pStack[ci.m_iBase + t.m_iExReg] = m_LastError;
		m_iTop = ci.m_iTop;
		m_bErrorReported = false;
		return true;
	}
	// The handler hears of an error that no try of the innermost call catches, even if its caller
	// catches it; a generator runs as part of the call that resumes it.
	if (m_Traps.empty() || m_Traps.back().m_iFrame < m_iCallEntry || m_pShared->m_bNotifyAll)
		CallErrorHandler();
	while ((SQInteger)m_Frames.size() > entryFrame)
		LeaveFrame();
	return false;
}

bool SQVM::Resume(SQGenerator* g, SQInteger target)
{
	if (g->m_eState == SQGenerator::Dead)
		return Raise("resuming dead generator");
	if (g->m_eState == SQGenerator::Running)
		return Raise("resuming active generator");
	SQClosure* c = g->m_Closure.Closure();
	SQInteger fn = m_iTop;
	SQInteger n = (SQInteger)g->m_Stack.size();
	if (!HasStack(fn + n + 1 + NATIVE_STACK_RESERVE) || m_iNesting + m_iOuterNesting >= MAX_NESTING ||
	    (SQInteger)m_Frames.size() >= MAX_FRAMES)
		return Raise("stack overflow");
	SqVal keep(static_cast<SQRefCounted*>(g));
	m_pStack[fn] = g->m_Closure;
	for (SQInteger i = 0; i < n; i++)
		m_pStack[fn + 1 + i] = std::move(g->m_Stack[(size_t)i]);
	SqCallInfo ci;
	ci.m_pFunc = c;
	ci.m_pPc = c->Proto()->m_Code.data() + g->m_iPc;
	ci.m_pK = c->Proto()->m_Constants.data();
	ci.m_iBase = fn + 1;
	ci.m_iTarget = target;
	ci.m_iTop = fn + 1 + n;
	ci.m_bRoot = true;
	ci.m_bCtor = false;
	ci.m_pGen = g;
	m_Frames.push_back(ci);
	SQInteger fi = (SQInteger)m_Frames.size() - 1;
	if (g->m_pTraps)
	{
		for (auto t : *g->m_pTraps)
		{
			t.m_iFrame = fi;
			m_Traps.push_back(t);
		}
		g->m_pTraps->clear();
	}
	SQInteger savedTop = m_iTop;
	m_iTop = ci.m_iTop;
	g->m_eState = SQGenerator::Running;
	if (m_bHookOn)
		CallDebugHook('c', 0);
	ESqExecResult r = Execute(fi);
	m_pStack[fn].Null();
	if (m_iTop < savedTop)
		m_iTop = savedTop;
	m_iTop = savedTop;
	if (r == EXEC_ERROR)
	{
		g->m_eState = SQGenerator::Dead;
		return false;
	}
	return true;
}

// ---- foreach

bool SQVM::ForeachStep(SqVal* b, SqInstr ins, bool& bDone)
{
	SqVal& cont = b[ins.m_uA];
	SqVal& iter = b[ins.m_uC + 1];
	bDone = false;
	switch (cont._type)
	{
	case OT_ARRAY: {
		SQInteger i = iter.IsNull() ? 0 : iter._unVal.nInteger;
		auto& vals = cont.Array()->m_Values;
		if (i >= (SQInteger)vals.size())
		{
			bDone = true;
			return true;
		}
		b[ins.m_uB].SetInt(i);
		const SqVal& v = vals[(size_t)i];
		b[ins.m_uC] = v._type == OT_WEAKREF ? WeakTarget(v) : v;
		iter.SetInt(i + 1);
		return true;
	}
	case OT_TABLE: {
		SQInteger pos = iter.IsNull() ? 0 : iter._unVal.nInteger;
		SqVal k, v;
		SQInteger next = cont.Table()->Next(pos, k, v);
		if (next < 0)
		{
			bDone = true;
			return true;
		}
		b[ins.m_uB] = k;
		b[ins.m_uC] = v._type == OT_WEAKREF ? WeakTarget(v) : v;
		iter.SetInt(next);
		return true;
	}
	case OT_STRING: {
		SQInteger i = iter.IsNull() ? 0 : iter._unVal.nInteger;
		if (i >= cont.Str()->m_iLen)
		{
			bDone = true;
			return true;
		}
		b[ins.m_uB].SetInt(i);
		b[ins.m_uC].SetInt((SQInteger)(signed char)cont.Str()->m_szData[i]);
		iter.SetInt(i + 1);
		return true;
	}
	case OT_CLASS: {
		SQClass* c = cont.Class();
		SQInteger pos = iter.IsNull() ? 0 : iter._unVal.nInteger;
		SqVal k, idx;
		SQInteger next = c->m_pIndex->Next(pos, k, idx);
		if (next < 0)
		{
			bDone = true;
			return true;
		}
		SqVal v;
		c->Get(k, v);
		b[ins.m_uB] = k;
		b[ins.m_uC] = v;
		iter.SetInt(next);
		return true;
	}
	case OT_GENERATOR: {
		SQGenerator* g = cont.Generator();
		if (g->m_eState == SQGenerator::Dead)
		{
			bDone = true;
			return true;
		}
		// the step is counted before the generator runs, and the iterator holds its number
		SQInteger i = iter.IsNull() ? 0 : iter._unVal.nInteger + 1;
		SQInteger target = (b - m_pStack) + ins.m_uC;
		iter.SetInt(i);
		b[ins.m_uB].SetInt(i);
		if (!Resume(g, target))
			return false;
		bDone = g->m_eState == SQGenerator::Dead;
		return true;
	}
	case OT_INSTANCE:
	case OT_USERDATA: {
		SqVal mm;
		if (GetDelegateMeta(cont, MT_NEXTI, mm))
		{
			SqVal args[2] = {cont, iter};
			SqVal next;
			if (!CallValue(mm, args, 2, next))
				return false;
			if (next.IsNull())
			{
				bDone = true;
				return true;
			}
			SqVal v;
			if (!Get(cont, next, v))
				return Raise("_nexti returned an invalid idx");
			iter = next;
			b[ins.m_uB] = next;
			b[ins.m_uC] = v;
			return true;
		}
		return Raise("_nexti failed");
	}
	default:
		break;
	}
	return Raise("cannot iterate %s", SqTypeName(cont._type));
}

// ---- calls from the interpreter loop

// A call instruction's callee at fn, with nargs values (this first) after it; the result goes to fn.
// A script closure gets a frame that the loop goes on in; everything else runs to completion.
SQVM::ECallStep SQVM::CallFromLoop(SQInteger fn, SQInteger nargs)
{
	SqVal& f = m_pStack[fn];
	if (f._type == OT_CLOSURE && !f.Closure()->Proto()->m_bGenerator)
		return EnterClosure(f.Closure(), fn + 1, nargs, fn, false) ? CALL_ENTERED : CALL_FAILED;
	if (f._type == OT_CLASS)
	{
		// a script constructor runs in the loop, in a frame that returns the new instance
		SQClass* cls = f.Class();
		const SqVal* pCtor = cls->Constructor();
		if (pCtor && pCtor->_type == OT_CLOSURE && !pCtor->Closure()->Proto()->m_bGenerator)
		{
			SQClosure* ctor = pCtor->Closure();
			SqVal inst;
			CreateInstance(cls, inst);
			m_pStack[fn + 1] = std::move(inst);
			m_pStack[fn] = *pCtor; // keeps the constructor alive while it runs
			if (!EnterClosure(ctor, fn + 1, nargs, fn, false))
				return CALL_FAILED;
			m_Frames.back().m_bCtor = true;
			return CALL_ENTERED;
		}
	}
	if (f._type == OT_NATIVECLOSURE)
	{
		if (!CallNative(f.Native(), fn + 1, nargs, fn))
			return CALL_FAILED;
		m_iTop = m_Frames.back().m_iTop;
		if (m_bSuspend)
		{
			m_bSuspend = false;
			m_iSuspendTarget = fn;
			return CALL_SUSPENDED;
		}
		return CALL_DONE;
	}
	return CallOtherFromLoop(fn, nargs);
}

// Generators, classes with a native constructor, objects with a _call, and what cannot be called.
SQVM::ECallStep SQVM::CallOtherFromLoop(SQInteger fn, SQInteger nargs)
{
	bool bEntered;
	if (!PrepareCall(fn, nargs, fn, bEntered))
		return CALL_FAILED;
	SqCallInfo& ci = m_Frames.back();
	m_iTop = ci.m_iTop > m_iTop ? ci.m_iTop : m_iTop;
	return bEntered ? CALL_ENTERED : CALL_DONE;
}

// `return f(...)`: the callee takes the frame of the caller, so that a tail recursion runs in constant
// stack. A frame that must outlive the call (a generator's, a constructor's, one with a try
// in it) makes a plain call instead.
SQVM::ECallStep SQVM::TailCall(SQInteger fn, SQInteger nargs)
{
	SqCallInfo& ci = m_Frames.back();
	SqVal& f = m_pStack[fn];
	SQInteger fi = (SQInteger)m_Frames.size() - 1;
	bool bTrapsHere = !m_Traps.empty() && m_Traps.back().m_iFrame >= fi;
	// under a debug hook every call returns through its own frame, as its events tell
	if (f._type != OT_CLOSURE || f.Closure()->Proto()->m_bGenerator || ci.m_pGen || ci.m_bCtor || bTrapsHere ||
	    m_bHookOn)
		return CallFromLoop(fn, nargs);
	SQInteger dst = ci.m_iBase - 1;
	SQInteger target = ci.m_iTarget;
	bool bRoot = ci.m_bRoot;
	SqVal* fb = m_pStack + ci.m_iBase;
	if (m_pOpenOuters && m_pOpenOuters->m_pValue >= fb)
		CloseOuters(fb);
	SQInteger oldTop = ci.m_iTop;
	for (SQInteger k = 0; k <= nargs; k++)
		m_pStack[dst + k] = std::move(m_pStack[fn + k]);
	for (SQInteger k = dst + nargs + 1; k < oldTop; k++)
		m_pStack[k].Null();
	m_Frames.pop_back();
	return EnterClosure(m_pStack[dst].Closure(), dst + 1, nargs, target, bRoot) ? CALL_ENTERED : CALL_FAILED;
}

// ---- member lookup from the interpreter loop
//
// Each access first tries the ways that need no call and cannot fail (the InPlace helpers, inlined
// into the loop); whatever they leave goes to the full protocol with delegates, metamethods and
// errors. A result is written to its register only once the lookup is over: a register may also
// hold the container or the key.

namespace
{
inline void Deliver(SqVal& dst, const SqVal& v)
{
	dst = v._type == OT_WEAKREF ? WeakTarget(v) : v;
}
} // namespace

SQTable* SQVM::ClosureRoot(SQClosure* cl)
{
	if (cl->m_Root._type == OT_WEAKREF && cl->m_Root.WeakRef()->m_Target._type == OT_TABLE)
		return cl->m_Root.WeakRef()->m_Target._unVal.pTable;
	return RootTable();
}

bool SQVM::GetInPlace(const SqVal& obj, const SqVal& key, SqVal& dst)
{
	switch (obj._type)
	{
	case OT_TABLE:
		if (SqTableNode* n = obj.Table()->Find(key))
		{
			Deliver(dst, n->m_Val);
			return true;
		}
		return false;
	case OT_INSTANCE:
		if (const SqVal* v = obj.Instance()->Member(key))
		{
			Deliver(dst, *v);
			return true;
		}
		return false;
	case OT_ARRAY:
		if (key._type == OT_INTEGER)
		{
			auto& vals = obj.Array()->m_Values;
			SQUnsignedInteger idx = (SQUnsignedInteger)key._unVal.nInteger;
			if (idx >= vals.size())
				return false;
			Deliver(dst, vals[idx]);
			return true;
		}
		[[fallthrough]];
	case OT_STRING:
		// the methods of the default delegates, the common case of a.append(x) or s.len()
		if (key._type == OT_STRING)
		{
			SQTable* d = (obj._type == OT_ARRAY ? m_pShared->m_ArrayDelegate : m_pShared->m_StringDelegate).Table();
			if (SqTableNode* n = d->Find(key))
			{
				dst = n->m_Val;
				return true;
			}
		}
		return false;
	default:
		return false;
	}
}

bool SQVM::GetMember(const SqVal& obj, const SqVal& key, SqVal& dst)
{
	SqVal o = obj, k = key, out; // a metamethod may overwrite the registers they are in
	if (!Get(o, k, out))
		return false;
	dst = std::move(out);
	return true;
}

bool SQVM::SetInPlace(const SqVal& obj, const SqVal& key, const SqVal& val)
{
	switch (obj._type)
	{
	case OT_TABLE:
		return obj.Table()->Set(key, val);
	case OT_INSTANCE:
		return obj.Instance()->Set(key, val);
	case OT_ARRAY:
		if (key._type == OT_INTEGER)
		{
			auto& vals = obj.Array()->m_Values;
			SQUnsignedInteger idx = (SQUnsignedInteger)key._unVal.nInteger;
			if (idx < vals.size())
			{
				vals[idx] = val;
				return true;
			}
		}
		return false;
	default:
		return false;
	}
}

bool SQVM::SetMember(const SqVal& obj, const SqVal& key, const SqVal& val)
{
	SqVal o = obj, k = key, v = val;
	return Set(o, k, v);
}

// A name without a container: a member of `this`, else a global of the closure's root table.
bool SQVM::GetVarInPlace(const SqVal& self, const SqVal& key, SqVal& dst)
{
	if (self._type == OT_TABLE)
	{
		if (SqTableNode* n = self.Table()->Find(key))
		{
			Deliver(dst, n->m_Val);
			return true;
		}
	}
	else if (self._type == OT_INSTANCE)
	{
		if (const SqVal* v = self.Instance()->Member(key))
		{
			Deliver(dst, *v);
			return true;
		}
	}
	return false;
}

bool SQVM::GetVar(SQClosure* cl, const SqVal& self, const SqVal& key, SqVal& dst)
{
	SqVal out;
	// this's delegates, default methods and metamethods, quietly: a miss (a _get that throws null
	// included) goes on to the globals, any other error of a metamethod is the lookup's
	if (self._type != OT_NULL)
	{
		SqVal savedError = std::move(m_LastError);
		m_LastError.Null();
		if (Get(self, key, out, false, false))
		{
			m_LastError = std::move(savedError);
			dst = std::move(out);
			return true;
		}
		if (!m_LastError.IsNull())
			return false;
		m_LastError = std::move(savedError);
	}
	if (SQTable* root = ClosureRoot(cl))
	{
		if (SqTableNode* n = root->Find(key))
		{
			Deliver(dst, n->m_Val);
			return true;
		}
		// the root's delegates, default methods and metamethods too, as for this
		if (Get(SqVal(static_cast<SQRefCounted*>(root)), key, out, false, false))
		{
			dst = std::move(out);
			return true;
		}
	}
	return Raise("the index '%s' does not exist", key.Str()->m_szData);
}

bool SQVM::SetVarInPlace(SQClosure* cl, const SqVal& self, const SqVal& key, const SqVal& val)
{
	// the globals are reached at once only past a `this` with no delegate or _set to ask first
	if (self._type == OT_TABLE)
	{
		if (self.Table()->Set(key, val))
			return true;
		if (self.Table()->m_pDelegate)
			return false;
	}
	else if (self._type == OT_INSTANCE)
	{
		if (self.Instance()->Set(key, val))
			return true;
		if (!self.Instance()->Class()->m_Meta[MT_SET].IsNull())
			return false;
	}
	else
		return false;
	SQTable* root = ClosureRoot(cl);
	return root && root->Set(key, val);
}

bool SQVM::SetVar(SQClosure* cl, const SqVal& self, const SqVal& key, const SqVal& val)
{
	// this first, with its delegates and _set; only a miss (a _set that throws null included) goes
	// on to the globals, which take the name only where it already is
	SqVal v = val, savedError = std::move(m_LastError);
	m_LastError.Null();
	if (Set(self, key, v, false, false))
	{
		m_LastError = std::move(savedError);
		return true;
	}
	if (!m_LastError.IsNull())
		return false;
	m_LastError = std::move(savedError);
	SQTable* root = ClosureRoot(cl);
	if (root && root->Set(key, v))
		return true;
	return Raise("the index '%s' does not exist", key.Str()->m_szData);
}

// ---- the interpreter loop

namespace
{
// Jumps and calls made between two looks at the interrupt flag and the step budget. A script can
// only run on without end by jumping or calling, so straight-line instructions need not count:
// an endless script is still stopped within that many of its loop turns or calls.
const SQInteger CHECK_INTERVAL = 1024;
} // namespace

#define FRAME_SYNC()                                                                                                   \
	do                                                                                                                 \
	{                                                                                                                  \
		ci = &m_Frames.back();                                                                                         \
		b = m_pStack + ci->m_iBase;                                                                                    \
		cl = static_cast<SQClosure*>(ci->m_pFunc);                                                                     \
		K = ci->m_pK;                                                                                                  \
		pc = ci->m_pPc;                                                                                                \
	} while (0)

// The frame's pc is stored only where something may look at it: before a helper that can raise,
// call or run a hook, and before a call (the return address). The plain register and integer
// handlers run without it.
#define SAVE_PC() ci->m_pPc = pc

// Every error of the loop leaves through `exception`, which finds the script's catch or ends the
// loop: a handler raises with RAISE, or with CHECK on the result of a helper that raised.
#define RAISE(...)                                                                                                     \
	do                                                                                                                 \
	{                                                                                                                  \
		SAVE_PC();                                                                                                     \
		Raise(__VA_ARGS__);                                                                                            \
		goto exception;                                                                                                \
	} while (0)

#define CHECK(x)                                                                                                       \
	do                                                                                                                 \
	{                                                                                                                  \
		if (!(x))                                                                                                      \
			goto exception;                                                                                            \
	} while (0)

// Each handler ends by fetching the next instruction and jumping to its handler directly. Only where
// no local value with a destructor is in scope: elsewhere `goto next`.
#define DISPATCH()                                                                                                     \
	do                                                                                                                 \
	{                                                                                                                  \
		i = *pc++;                                                                                                     \
		goto* s_Handlers[i.m_uOp];                                                                                     \
	} while (0)

// The same after a jump or a call: these count towards the next look at the interrupt and budget.
#define DISPATCH_COUNTED()                                                                                             \
	do                                                                                                                 \
	{                                                                                                                  \
		i = *pc++;                                                                                                     \
		if (--iCountdown < 0)                                                                                          \
			goto step_check;                                                                                           \
		goto* s_Handlers[i.m_uOp];                                                                                     \
	} while (0)

// A comparison whose result a JZ on the same register tests next takes the jump at once.
#define COMPARE_RESULT(bResult)                                                                                        \
	do                                                                                                                 \
	{                                                                                                                  \
		bool bValue = (bResult);                                                                                       \
		b[i.m_uA].SetBool(bValue);                                                                                     \
		if (pc->m_uOp == OP_JZ && pc->m_uA == i.m_uA)                                                                  \
		{                                                                                                              \
			pc += bValue ? 1 : 1 + pc->SBx();                                                                          \
			DISPATCH_COUNTED();                                                                                        \
		}                                                                                                              \
		DISPATCH();                                                                                                    \
	} while (0)

#define INVALID4 &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid
#define INVALID16 INVALID4, INVALID4, INVALID4, INVALID4
#define INVALID256                                                                                                     \
	INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16,      \
	    INVALID16, INVALID16, INVALID16, INVALID16, INVALID16, INVALID16
#define SQ_OPCODE_HANDLER(name, ...) &&op_##name,

ESqExecResult SQVM::Execute(SQInteger entryFrame)
{
	// The opcodes' handlers in their order, then enough invalid ones that any byte has a handler.
	static const void* const s_Handlers[] = {SQ_OPCODES(SQ_OPCODE_HANDLER) INVALID256};

	m_iNesting++;
	SqCallInfo* ci;
	SqVal* b;
	SQClosure* cl;
	const SqVal* K;
	const SqInstr* pc;
	SqInstr i;
	const SqVal* pKey;
	ECallStep eCallStep;
	SQInteger iCountdown = 0; // the first instruction looks at once
	FRAME_SYNC();
	DISPATCH_COUNTED();

// The way on from a handler that holds values of its own: a computed goto out of their scope would
// skip their destructors, a plain goto runs them. Slow paths may have called: they count.
next:
	DISPATCH_COUNTED();

step_check:
	SAVE_PC();
	if (m_pShared->m_bInterrupted.load(std::memory_order_relaxed))
	{
		iCountdown = 0; // a catch of the script is interrupted again at its first instruction
		RAISE("the script was interrupted");
	}
	if ((m_pShared->m_uBytes > m_pShared->m_uMemoryCheck || m_pShared->m_uBytes < m_pShared->m_uMemoryFloor) &&
	    !m_pShared->CheckMemory())
		RAISE("%s", SqNotEnoughMemory);
	if (m_iStepBudget >= 0)
	{
		if (m_iStepBudget == 0)
		{
			iCountdown = 0;
			RAISE("step budget exhausted");
		}
		iCountdown = (m_iStepBudget < CHECK_INTERVAL ? m_iStepBudget : CHECK_INTERVAL) - 1;
		m_iStepBudget -= iCountdown + 1;
	}
	else
		iCountdown = CHECK_INTERVAL - 1;
	goto* s_Handlers[i.m_uOp];

op_LOADK:
	b[i.m_uA] = K[i.m_uB];
	DISPATCH();
op_LOADINT:
	b[i.m_uA].SetInt(i.SBx());
	DISPATCH();
op_LOADNULL:
	for (int k = 0; k < i.m_uB; k++)
		b[i.m_uA + k].Null();
	DISPATCH();
op_LOADBOOL:
	b[i.m_uA].SetBool(i.m_uB != 0);
	DISPATCH();
op_MOVE:
	b[i.m_uA] = b[i.m_uB];
	DISPATCH();
op_GETOUTER:
	b[i.m_uA] = *cl->m_Outers[i.m_uB].Outer()->m_pValue;
	DISPATCH();
op_SETOUTER:
	*cl->m_Outers[i.m_uA].Outer()->m_pValue = b[i.m_uB];
	DISPATCH();
op_GETVAR:
	SAVE_PC();
	if (GetVarInPlace(b[0], K[i.m_uB], b[i.m_uA]))
		DISPATCH();
	{
		bool ok = GetVar(cl, b[0], K[i.m_uB], b[i.m_uA]);
		FRAME_SYNC();
		CHECK(ok);
		goto next;
	}
op_SETVAR:
	SAVE_PC();
	if (SetVarInPlace(cl, b[0], K[i.m_uA], b[i.m_uB]))
		DISPATCH();
	{
		bool ok = SetVar(cl, b[0], K[i.m_uA], b[i.m_uB]);
		FRAME_SYNC();
		CHECK(ok);
		goto next;
	}
op_GETROOT : {
	SAVE_PC();
	SQTable* root = ClosureRoot(cl);
	if (root)
		b[i.m_uA] = SqVal(static_cast<SQRefCounted*>(root));
	else
		b[i.m_uA].Null();
	DISPATCH();
}
op_GETK:
	pKey = &K[i.m_uC];
	goto get;
op_GET:
	pKey = &b[i.m_uC];
get:
	if (GetInPlace(b[i.m_uB], *pKey, b[i.m_uA]))
		DISPATCH();
	{
		SAVE_PC();
		bool ok = GetMember(b[i.m_uB], *pKey, b[i.m_uA]);
		FRAME_SYNC();
		CHECK(ok);
		goto next;
	}
op_SETK:
	pKey = &K[i.m_uB];
	goto set;
op_SET:
	pKey = &b[i.m_uB];
set:
	if (SetInPlace(b[i.m_uA], *pKey, b[i.m_uC]))
		DISPATCH();
	{
		SAVE_PC();
		bool ok = SetMember(b[i.m_uA], *pKey, b[i.m_uC]);
		FRAME_SYNC();
		CHECK(ok);
		goto next;
	}
op_NEWSLOT : {
	SAVE_PC();
	SqVal o = b[i.m_uA], k = b[i.m_uB], v = b[i.m_uC];
	bool ok = NewSlot(o, k, v, (i.m_uFlags & 1) != 0);
	FRAME_SYNC();
	CHECK(ok);
	goto next;
}
op_NEWMEMBER : {
	SAVE_PC();
	SqVal c = b[i.m_uA], k = b[i.m_uB], v = b[i.m_uB + 1];
	SqVal attrs;
	if (i.m_uFlags & 2)
		attrs = b[i.m_uB + 2];
	if (c._type != OT_CLASS)
	{
		RAISE("trying to add a member to a non-class");
	}
	// A _newmember (inherited from a base class) adds the member in the class's place.
	if (!c.Class()->m_Meta[MT_NEWMEMBER].IsNull())
	{
		SqVal mm = c.Class()->m_Meta[MT_NEWMEMBER], out;
		SqVal args[5] = {c, k, v, attrs, SqVal::Bool((i.m_uFlags & 1) != 0)};
		bool ok = CallValue(mm, args, 5, out);
		FRAME_SYNC();
		CHECK(ok);
		goto next;
	}
	bool ok = NewSlot(c, k, v, (i.m_uFlags & 1) != 0);
	FRAME_SYNC();
	CHECK(ok);
	if (i.m_uFlags & 2)
		c.Class()->SetAttributes(k, attrs);
	goto next;
}
op_DELETE : {
	SAVE_PC();
	SqVal o = b[i.m_uB], k = b[i.m_uC], out;
	bool ok = DeleteSlot(o, k, out);
	FRAME_SYNC();
	CHECK(ok);
	b[i.m_uA] = std::move(out);
	goto next;
}

// Integers wrap; a float with an integer or a float is a float. Everything else (strings,
// metamethods, errors) takes Arith.
#define ARITH_NUMERIC(OPER)                                                                                            \
	{                                                                                                                  \
		SqVal &x = b[i.m_uB], &y = b[i.m_uC];                                                                          \
		if (x._type == OT_INTEGER && y._type == OT_INTEGER)                                                            \
		{                                                                                                              \
			b[i.m_uA].SetInt(                                                                                          \
			    (SQInteger)((SQUnsignedInteger)x._unVal.nInteger OPER(SQUnsignedInteger) y._unVal.nInteger));          \
			DISPATCH();                                                                                                \
		}                                                                                                              \
		if (x._type & y._type & SQOBJECT_NUMERIC)                                                                      \
		{                                                                                                              \
			SQFloat fx = x._type == OT_INTEGER ? (SQFloat)x._unVal.nInteger : x._unVal.fFloat;                         \
			SQFloat fy = y._type == OT_INTEGER ? (SQFloat)y._unVal.nInteger : y._unVal.fFloat;                         \
			b[i.m_uA].SetFloat(fx OPER fy);                                                                            \
			DISPATCH();                                                                                                \
		}                                                                                                              \
		goto arith;                                                                                                    \
	}

op_ADD:
	ARITH_NUMERIC(+)
op_SUB:
	ARITH_NUMERIC(-)
op_MUL:
	ARITH_NUMERIC(*)
op_DIV : {
	SqVal &x = b[i.m_uB], &y = b[i.m_uC];
	if (x._type == OT_INTEGER && y._type == OT_INTEGER)
	{
		// zero and -1 as divisors take Arith: an error, and the wrap of the smallest integer
		if ((SQUnsignedInteger)y._unVal.nInteger + 1 > 1)
		{
			b[i.m_uA].SetInt(x._unVal.nInteger / y._unVal.nInteger);
			DISPATCH();
		}
	}
	else if ((x._type & y._type & SQOBJECT_NUMERIC))
	{
		SQFloat fx = x._type == OT_INTEGER ? (SQFloat)x._unVal.nInteger : x._unVal.fFloat;
		SQFloat fy = y._type == OT_INTEGER ? (SQFloat)y._unVal.nInteger : y._unVal.fFloat;
		b[i.m_uA].SetFloat(fx / fy);
		DISPATCH();
	}
	goto arith;
}
op_MOD : {
	SqVal &x = b[i.m_uB], &y = b[i.m_uC];
	if (x._type == OT_INTEGER && y._type == OT_INTEGER && (SQUnsignedInteger)y._unVal.nInteger + 1 > 1)
	{
		b[i.m_uA].SetInt(x._unVal.nInteger % y._unVal.nInteger);
		DISPATCH();
	}
	goto arith;
}

#define ARITH_INTEGER(EXPR)                                                                                            \
	{                                                                                                                  \
		SqVal &x = b[i.m_uB], &y = b[i.m_uC];                                                                          \
		if (x._type == OT_INTEGER && y._type == OT_INTEGER)                                                            \
		{                                                                                                              \
			SQInteger sx = x._unVal.nInteger, sy = y._unVal.nInteger;                                                  \
			b[i.m_uA].SetInt(EXPR);                                                                                    \
			DISPATCH();                                                                                                \
		}                                                                                                              \
		goto arith;                                                                                                    \
	}

op_BAND:
	ARITH_INTEGER(sx & sy)
op_BOR:
	ARITH_INTEGER(sx | sy)
op_BXOR:
	ARITH_INTEGER(sx ^ sy)
op_SHL:
	ARITH_INTEGER((SQInteger)((SQUnsignedInteger)sx << (sy & 63)))
op_SHR:
	ARITH_INTEGER(sx >> (sy & 63))
op_USHR:
	ARITH_INTEGER((SQInteger)((SQUnsignedInteger)sx >> (sy & 63)))
arith : {
	SAVE_PC();
	SqVal x = b[i.m_uB], y = b[i.m_uC], out;
	bool ok = Arith(i.m_uOp, x, y, out);
	FRAME_SYNC();
	CHECK(ok);
	b[i.m_uA] = std::move(out);
	goto next;
}
op_ADDI : {
	SqVal& x = b[i.m_uB];
	SQInteger d = (int16_t)i.m_uC;
	if (x._type == OT_INTEGER)
		b[i.m_uA].SetInt((SQInteger)((SQUnsignedInteger)x._unVal.nInteger + (SQUnsignedInteger)d));
	else if (x._type == OT_FLOAT)
		b[i.m_uA].SetFloat(x._unVal.fFloat + (SQFloat)d);
	else
	{
		// flag 1: the source said x - k
		SAVE_PC();
		SqVal xv = x, out;
		bool ok = (i.m_uFlags & 1) ? Arith(OP_SUB, xv, SqVal::Int(-d), out) : Arith(OP_ADD, xv, SqVal::Int(d), out);
		FRAME_SYNC();
		CHECK(ok);
		b[i.m_uA] = std::move(out);
	}
	DISPATCH();
}
op_NEG : {
	SAVE_PC();
	SqVal& x = b[i.m_uB];
	if (x._type == OT_INTEGER)
		b[i.m_uA].SetInt((SQInteger)(0 - (SQUnsignedInteger)x._unVal.nInteger));
	else if (x._type == OT_FLOAT)
		b[i.m_uA].SetFloat(-x._unVal.fFloat);
	else
	{
		SqVal xv = x, mm, out;
		if ((x._type == OT_TABLE || x._type == OT_INSTANCE) && GetDelegateMeta(xv, MT_UNM, mm))
		{
			bool ok = CallValue(mm, &xv, 1, out);
			FRAME_SYNC();
			CHECK(ok);
			b[i.m_uA] = std::move(out);
			goto next;
		}
		RAISE("attempt to negate a %s", SqTypeName(x._type));
	}
	DISPATCH();
}
op_BNOT : {
	SAVE_PC();
	SqVal& x = b[i.m_uB];
	if (x._type != OT_INTEGER)
	{
		RAISE("attempt to perform a bitwise op on a %s", SqTypeName(x._type));
	}
	b[i.m_uA].SetInt(~x._unVal.nInteger);
	DISPATCH();
}
op_NOT:
	b[i.m_uA].SetBool(SqIsFalse(b[i.m_uB]));
	DISPATCH();
op_EQ:
op_NE : {
	SqVal &x = b[i.m_uB], &y = b[i.m_uC];
	bool eq;
	if (x._type == y._type && x._type != OT_FLOAT)
		eq = x._unVal.nInteger == y._unVal.nInteger || x._type == OT_NULL;
	else
	{
		SAVE_PC();
		eq = IsEqual(x, y);
	}
	COMPARE_RESULT(i.m_uOp == OP_EQ ? eq : !eq);
}

// Integers, and floats that are plainly ordered, compare here; the rest (equal or unordered
// floats, mixed types, strings, metamethods) take Compare.
#define COMPARE_NUMERIC(TEST)                                                                                          \
	{                                                                                                                  \
		SqVal &x = b[i.m_uB], &y = b[i.m_uC];                                                                          \
		SQInteger r;                                                                                                   \
		if (x._type == OT_INTEGER && y._type == OT_INTEGER)                                                            \
			r = x._unVal.nInteger < y._unVal.nInteger ? -1 : x._unVal.nInteger > y._unVal.nInteger ? 1 : 0;            \
		else if (x._type == OT_FLOAT && y._type == OT_FLOAT && x._unVal.fFloat < y._unVal.fFloat)                      \
			r = -1;                                                                                                    \
		else if (x._type == OT_FLOAT && y._type == OT_FLOAT && x._unVal.fFloat > y._unVal.fFloat)                      \
			r = 1;                                                                                                     \
		else                                                                                                           \
		{                                                                                                              \
			SAVE_PC();                                                                                                 \
			SqVal xv = x, yv = y;                                                                                      \
			bool ok = Compare(xv, yv, r);                                                                              \
			FRAME_SYNC();                                                                                              \
			CHECK(ok);                                                                                                 \
		}                                                                                                              \
		COMPARE_RESULT(TEST);                                                                                          \
	}

op_LT:
	COMPARE_NUMERIC(r < 0)
op_LE:
	COMPARE_NUMERIC(r <= 0)
op_GT:
	COMPARE_NUMERIC(r > 0)
op_GE:
	COMPARE_NUMERIC(r >= 0)
op_CMP3 : {
	SqVal &x = b[i.m_uB], &y = b[i.m_uC];
	SQInteger r;
	if (x._type == OT_INTEGER && y._type == OT_INTEGER)
		r = x._unVal.nInteger < y._unVal.nInteger ? -1 : x._unVal.nInteger > y._unVal.nInteger ? 1 : 0;
	else
	{
		SAVE_PC();
		SqVal xv = x, yv = y;
		bool ok = Compare(xv, yv, r);
		FRAME_SYNC();
		CHECK(ok);
	}
	b[i.m_uA].SetInt(r);
	DISPATCH();
}
op_JMP:
	pc += i.SBx();
	DISPATCH_COUNTED();
op_JZ:
	if (SqIsFalse(b[i.m_uA]))
		pc += i.SBx();
	DISPATCH_COUNTED();
op_JNZ:
	if (!SqIsFalse(b[i.m_uA]))
		pc += i.SBx();
	DISPATCH_COUNTED();
op_JLT:
	DISPATCH_COUNTED();
op_CALL:
	SAVE_PC();
	eCallStep = CallFromLoop(ci->m_iBase + i.m_uA, i.m_uB);
	goto call_step;
op_TAILCALL:
	SAVE_PC();
	eCallStep = TailCall(ci->m_iBase + i.m_uA, i.m_uB);
call_step:
	switch (eCallStep)
	{
	case CALL_ENTERED:
	case CALL_DONE:
		break;
	case CALL_FAILED:
		goto exception;
	case CALL_SUSPENDED:
		m_iNesting--;
		return EXEC_SUSPENDED;
	}
	FRAME_SYNC();
	DISPATCH_COUNTED();
op_RETURN : {
	SAVE_PC();
	bool bRoot = ci->m_bRoot;
	{
		SqVal res;
		if (ci->m_bCtor)
			res = b[0]; // a constructor call yields the new instance
		else if (i.m_uFlags & 1)
			res = std::move(b[i.m_uA]); // the returned register lets go of the value
		SQInteger target = ci->m_iTarget;
		LeaveFrame();
		if (target >= 0)
			m_pStack[target] = std::move(res);
	}
	if (bRoot)
	{
		m_iNesting--;
		return EXEC_OK;
	}
	FRAME_SYNC();
	m_iTop = ci->m_iTop;
	DISPATCH();
}
op_CLOSURE : {
	SAVE_PC();
	SQFunctionProto* p = cl->Proto()->m_Functions[i.m_uB].Proto();
	b[i.m_uA] = MakeClosure(p, b, cl, p->m_iDefaults ? b + i.m_uC : nullptr);
	DISPATCH();
}
op_NEWTABLE:
	SAVE_PC();
	b[i.m_uA] = SqVal(static_cast<SQRefCounted*>(SqNewTable(m_pShared, i.m_uB)));
	DISPATCH();
op_NEWARRAY : {
	SAVE_PC();
	SQArray* a = SqNewArray(m_pShared, 0);
	a->m_Values.reserve(i.m_uB);
	b[i.m_uA] = SqVal(static_cast<SQRefCounted*>(a));
	DISPATCH();
}
op_APPEND:
	// The compiler appends only to the array it just made; a loaded closure may aim anywhere.
	if (b[i.m_uA]._type != OT_ARRAY)
		RAISE("trying to append to a %s", SqTypeName(b[i.m_uA]._type));
	SAVE_PC();
	b[i.m_uA].Array()->m_Values.push_back(b[i.m_uB]);
	DISPATCH();
op_NEWCLASS : {
	SAVE_PC();
	SqVal base, attrs, out;
	if (i.m_uB != 0xFFFF)
		base = b[i.m_uB];
	if (i.m_uC != 0xFFFF)
		attrs = b[i.m_uC];
	bool ok = CreateClass(i.m_uB != 0xFFFF ? &base : nullptr, i.m_uC != 0xFFFF ? &attrs : nullptr, out);
	FRAME_SYNC();
	CHECK(ok);
	b[i.m_uA] = std::move(out);
	goto next;
}
op_TYPEOF : {
	SAVE_PC();
	SqVal x = b[i.m_uB], out;
	bool ok = TypeOf(x, out);
	FRAME_SYNC();
	CHECK(ok);
	b[i.m_uA] = std::move(out);
	goto next;
}
op_INSTANCEOF : {
	SAVE_PC();
	SqVal &x = b[i.m_uB], &c = b[i.m_uC];
	if (c._type != OT_CLASS)
	{
		RAISE("cannot apply instanceof between a %s and a %s", SqTypeName(c._type), SqTypeName(x._type));
	}
	b[i.m_uA].SetBool(x._type == OT_INSTANCE && x.Instance()->InstanceOf(c.Class()));
	DISPATCH();
}
op_IN : {
	SAVE_PC();
	// only what the value itself holds: no delegates, default methods or metamethods
	SqVal k = b[i.m_uB], o = b[i.m_uC], out;
	bool found = false;
	bool bNumKey = k._type == OT_INTEGER || k._type == OT_FLOAT;
	SQInteger n = k._type == OT_INTEGER ? k._unVal.nInteger : bNumKey ? (SQInteger)k._unVal.fFloat : 0;
	if (o._type == OT_TABLE)
		found = o.Table()->Find(k) != nullptr;
	else if (o._type == OT_INSTANCE)
		found = o.Instance()->Get(k, out);
	else if (o._type == OT_CLASS)
		found = o.Class()->Get(k, out);
	else if (o._type == OT_ARRAY)
		found = bNumKey && n >= 0 && n < (SQInteger)o.Array()->m_Values.size();
	else if (o._type == OT_STRING) // a negative index counts from the end
		found = bNumKey && (n < 0 ? -n <= o.Str()->m_iLen : n < o.Str()->m_iLen);
	FRAME_SYNC();
	b[i.m_uA].SetBool(found);
	goto next;
}
op_CLONE : {
	SAVE_PC();
	SqVal x = b[i.m_uB], out;
	bool ok = Clone(x, out);
	FRAME_SYNC();
	CHECK(ok);
	b[i.m_uA] = std::move(out);
	goto next;
}
op_FOREACH : {
	// Arrays and tables step here; the next instruction (the jump out) is skipped while iterating.
	SqVal& cont = b[i.m_uA];
	SqVal& iter = b[i.m_uC + 1];
	if (cont._type == OT_ARRAY)
	{
		SQInteger k = iter.IsNull() ? 0 : iter._unVal.nInteger;
		auto& vals = cont.Array()->m_Values;
		if (k < (SQInteger)vals.size())
		{
			b[i.m_uB].SetInt(k);
			const SqVal& v = vals[(size_t)k];
			b[i.m_uC] = v._type == OT_WEAKREF ? WeakTarget(v) : v;
			iter.SetInt(k + 1);
			pc++;
		}
		DISPATCH();
	}
	if (cont._type == OT_TABLE)
	{
		SQTable* t = cont.Table();
		SQInteger k = iter.IsNull() ? 0 : iter._unVal.nInteger;
		for (k = k < 0 ? 0 : k; k < t->m_iCapacity; k++)
		{
			SqTableNode& n = t->m_pNodes[k];
			if (n.m_Key._type != OT_NULL)
			{
				b[i.m_uB] = n.m_Key;
				b[i.m_uC] = n.m_Val._type == OT_WEAKREF ? WeakTarget(n.m_Val) : n.m_Val;
				iter.SetInt(k + 1);
				pc++;
				break;
			}
		}
		DISPATCH();
	}
	SAVE_PC();
	bool bDone;
	bool ok = ForeachStep(b, i, bDone);
	FRAME_SYNC();
	CHECK(ok);
	if (!bDone)
		pc++;
	ci->m_pPc = pc;
	DISPATCH();
}
op_PUSHTRAP : {
	SAVE_PC();
	SqTrap t;
	t.m_iFrame = (SQInteger)m_Frames.size() - 1;
	t.m_iCatchPc = (pc - cl->Proto()->m_Code.data()) + i.SBx();
	t.m_iExReg = i.m_uA;
	m_Traps.push_back(t);
	DISPATCH();
}
op_POPTRAP:
	SAVE_PC();
	for (int k = 0; k < i.m_uB && !m_Traps.empty(); k++)
		m_Traps.pop_back();
	DISPATCH();
op_THROW:
	SAVE_PC();
	RaiseValue(b[i.m_uA]);
	goto exception;
op_YIELD : {
	SAVE_PC();
	SQGenerator* g = ci->m_pGen;
	if (!g)
	{
		RAISE("internal error: yield outside a generator");
	}
	SqVal res;
	if (i.m_uFlags & 1)
		res = b[i.m_uA];
	SQInteger fi = (SQInteger)m_Frames.size() - 1;
	if (m_pOpenOuters && m_pOpenOuters->m_pValue >= b)
		CloseOuters(b);
	while (!m_Traps.empty() && m_Traps.back().m_iFrame >= fi)
	{
		if (!g->m_pTraps)
			g->m_pTraps = new std::vector<SqTrap>();
		g->m_pTraps->insert(g->m_pTraps->begin(), m_Traps.back());
		m_Traps.pop_back();
	}
	g->m_Stack.resize((size_t)(ci->m_iTop - ci->m_iBase));
	for (SQInteger k = ci->m_iBase; k < ci->m_iTop; k++)
		g->m_Stack[(size_t)(k - ci->m_iBase)] = std::move(m_pStack[k]);
	g->m_iPc = pc - cl->Proto()->m_Code.data();
	g->m_eState = SQGenerator::Suspended;
	if (m_bHookOn)
	{
		CallDebugHook('r', 0);
		FRAME_SYNC();
	}
	SQInteger target = ci->m_iTarget;
	m_Frames.pop_back();
	if (target >= 0)
		m_pStack[target] = std::move(res);
	m_iNesting--;
	return EXEC_OK;
}
op_RESUME : {
	SAVE_PC();
	SqVal g = b[i.m_uB];
	if (g._type != OT_GENERATOR)
	{
		RAISE("trying to resume a '%s',only genenerator can be resumed", SqTypeName(g._type));
	}
	bool ok = Resume(g.Generator(), ci->m_iBase + i.m_uA);
	FRAME_SYNC();
	CHECK(ok);
	goto next;
}
op_GETBASE:
	SAVE_PC();
	if (cl->m_Base._type == OT_CLASS)
		b[i.m_uA] = cl->m_Base;
	else
		b[i.m_uA].Null();
	DISPATCH();
op_CLOSE:
	SAVE_PC();
	if (m_pOpenOuters && m_pOpenOuters->m_pValue >= b + i.m_uA)
		CloseOuters(b + i.m_uA);
	DISPATCH();
op_LINE:
	if (m_bHookOn)
	{
		SAVE_PC();
		CallDebugHook('l', i.m_uB);
		FRAME_SYNC();
	}
	DISPATCH();
op_invalid:
	RAISE("invalid instruction");

exception:
	if ((SQInteger)m_Frames.size() <= entryFrame)
	{
		// a tail call replaced this loop's first frame and the new one failed to start: report
		// the failure from the caller's point of view
		CallErrorHandler();
		m_iNesting--;
		return EXEC_ERROR;
	}
	if (!HandleException(entryFrame))
	{
		m_iNesting--;
		return EXEC_ERROR;
	}
	FRAME_SYNC();
	iCountdown = 0; // a catch that the interrupt reached raises again at once
	DISPATCH();
}

// ---- debug hook

// Tells the hook about the top frame, when it runs a script function: 'c' on entry, 'r' on leaving
// (by return, yield or error), 'l' at each marked line. The hook itself runs unhooked.
void SQVM::CallDebugHook(SQInteger type, SQInteger line)
{
	const SqCallInfo& ci = m_Frames.back();
	if (ci.m_pFunc->m_Type != OT_CLOSURE)
		return;
	SQFunctionProto* p = static_cast<SQClosure*>(ci.m_pFunc)->Proto();
	if (line == 0)
	{
		// The instruction last run: a resumed generator's yield, none yet on entry.
		SQInteger pc = ci.m_pPc - p->m_Code.data() - 1;
		line = pc < 0 && p->m_iOpenLine > 0 ? p->m_iOpenLine : p->LineAt(pc);
	}
	m_bHookOn = false;
	if (m_pNativeHook)
		m_pNativeHook(this, type, p->m_Source._type == OT_STRING ? p->m_Source.Str()->m_szData : nullptr, line,
		              p->m_Name._type == OT_STRING ? p->m_Name.Str()->m_szData : nullptr);
	else
	{
		SqVal hook = m_DebugHook, res, lastError = m_LastError;
		SqVal args[5] = {SqVal(static_cast<SQRefCounted*>(RootTable())), SqVal::Int(type), p->m_Source,
		                 SqVal::Int(line), p->m_Name};
		CallValue(hook, args, 5, res);
		m_LastError = lastError;
	}
	m_bHookOn = m_pNativeHook || m_DebugHook._type != OT_NULL;
}

// ---- stack information

bool SQVM::StackInfos(SQInteger level, SQStackInfos& si)
{
	SQInteger idx = (SQInteger)m_Frames.size() - 1 - level;
	if (level < 0 || idx < 0)
		return false;
	const SqCallInfo& ci = m_Frames[(size_t)idx];
	if (ci.m_pFunc->m_Type == OT_CLOSURE)
	{
		SQFunctionProto* p = static_cast<SQClosure*>(ci.m_pFunc)->Proto();
		si.funcname = p->m_Name._type == OT_STRING ? p->m_Name.Str()->m_szData : "unknown";
		si.source = p->m_Source._type == OT_STRING ? p->m_Source.Str()->m_szData : "unknown";
		si.line = p->LineAt((ci.m_pPc - p->m_Code.data()) - 1);
	}
	else
	{
		SQNativeClosure* n = static_cast<SQNativeClosure*>(ci.m_pFunc);
		si.funcname = n->m_Name._type == OT_STRING ? n->m_Name.Str()->m_szData : "unknown";
		si.source = "NATIVE";
		si.line = -1;
	}
	return true;
}
