// The public C API over the VM.
#include "SqCompiler.h"
#include "SqVM.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{
// These are lower bounds on stack size: sq_open and sq_newthread take the larger of this and the
// size asked for. For example, asking 1024 for a thread gives 16384 slots.
const SQInteger MAIN_STACK = 1 << 17;
const SQInteger THREAD_STACK = 1 << 14;

// Maps an API index to a stack slot. A positive index counts from the frame base, with 1 as the
// first slot; a negative one counts from the top, with -1 as the top. For example, with base 10
// and top 15, idx 2 gives slot 11 and idx -1 gives slot 14. Index 0, or one outside base to top-1,
// yields a per-thread null that is reset on each bad call, so writes through it never reach the
// stack.
SqVal& StackAt(HSQUIRRELVM v, SQInteger idx)
{
	static thread_local SqVal s_Null;
	SQInteger abs = idx >= 0 ? v->m_iStackBase + idx - 1 : v->m_iTop + idx;
	if (idx == 0 || abs < v->m_iStackBase || abs >= v->m_iTop)
	{
		s_Null.Null();
		return s_Null;
	}
	return v->m_pStack[abs];
}
// Uses the same mapping as StackAt, for callers that must refuse a bad index rather than read it
// as null.
bool ValidIndex(HSQUIRRELVM v, SQInteger idx)
{
	SQInteger abs = idx >= 0 ? v->m_iStackBase + idx - 1 : v->m_iTop + idx;
	return idx != 0 && abs >= v->m_iStackBase && abs < v->m_iTop;
}
// When the stack cannot hold one more value, the value is dropped and the caller is not told.
void PushVal(HSQUIRRELVM v, const SQObject& o)
{
	if (!v->HasStack(v->m_iTop + 1))
		return;
	v->m_pStack[v->m_iTop++] = o;
}
// The message is raised as data rather than as a format. SQ_ERROR is returned so that API
// functions can return this call directly.
SQRESULT Fail(HSQUIRRELVM v, const char* msg)
{
	v->Raise("%s", msg);
	return SQ_ERROR;
}
// Moves the top value out. At or below the frame base nothing is popped and null is returned, so
// values belonging to outer frames are never taken.
SqVal PopVal(HSQUIRRELVM v)
{
	if (v->m_iTop <= v->m_iStackBase)
		return SqVal();
	SqVal r = std::move(v->m_pStack[--v->m_iTop]);
	return r;
}

// Cursor over an in-memory source, read one character at a time by the compiler's read callback.
struct BufferReader
{
	const SQChar* m_pData;
	SQInteger m_iSize;
	SQInteger m_iPos;
};
// Each byte goes through unsigned char, so a byte above 127 comes back as 128 to 255 rather than
// negative. 0 is returned once m_iPos reaches m_iSize.
SQInteger BufferRead(SQUserPointer p)
{
	BufferReader* r = static_cast<BufferReader*>(p);
	if (r->m_iPos >= r->m_iSize)
		return 0;
	return (SQInteger)(unsigned char)r->m_pData[r->m_iPos++];
}
} // namespace

// ---- VM

HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
	// The root VM starts with one reference, held by the host, and it is what sq_close deletes.
	// The root table is made first, then the default delegates and the base library.
	SQSharedState* ss = new SQSharedState();
	SQVM* v = new SQVM(ss, initialstacksize > MAIN_STACK ? initialstacksize : MAIN_STACK);
	v->m_uRefs = 1;
	ss->m_pRootVM = v;
	v->m_Root = SqVal(static_cast<SQRefCounted*>(SqNewTable(ss)));
	SqInitDefaultDelegates(v);
	SqRegisterBaseLib(v);
	return v;
}

// A thread shares the friend's state and copies its root table, error handler and debug hooks as
// they are now, so a later sq_setroottable on the friend does not reach it. The new thread is also
// pushed onto the friend's stack.
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize)
{
	SQSharedState* ss = friendvm->m_pShared;
	SQVM* t = new SQVM(ss, initialstacksize > THREAD_STACK ? initialstacksize : THREAD_STACK);
	ss->Track(t);
	t->m_bIsThread = true;
	t->m_Root = friendvm->m_Root;
	t->m_ErrorHandler = friendvm->m_ErrorHandler;
	t->SetDebugHook(friendvm->m_DebugHook, friendvm->m_pNativeHook);
	PushVal(friendvm, SqVal(static_cast<SQRefCounted*>(t)));
	return t;
}

// Works from the root VM whatever v is, so closing through a thread tears down the whole shared
// state.
void sq_close(HSQUIRRELVM v)
{
	SQSharedState* ss = v->m_pShared;
	SQVM* root = ss->m_pRootVM;
	ss->m_bClosing = true;
	root->ClearRefs();
	// break every remaining cycle, then drop the shared tables
	std::vector<SqVal> all;
	// Every tracked object is first held in all, so each one stays alive while references are
	// cleared, even when clearing drops its last other reference. Clearing the vector then frees
	// them.
	for (SQRefCounted* p = ss->m_GcHead.m_pGcNext; p; p = p->m_pGcNext)
		all.push_back(SqVal(p));
	for (auto& o : all)
		o.Ref()->ClearRefs();
	all.clear();
	ss->m_Registry.Null();
	ss->m_ConstTable.Null();
	ss->m_TableDelegate.Null();
	ss->m_ArrayDelegate.Null();
	ss->m_StringDelegate.Null();
	ss->m_NumberDelegate.Null();
	ss->m_ClosureDelegate.Null();
	ss->m_GeneratorDelegate.Null();
	ss->m_ThreadDelegate.Null();
	ss->m_ClassDelegate.Null();
	ss->m_InstanceDelegate.Null();
	ss->m_WeakRefDelegate.Null();
	// The shared release hook runs with the state's foreign pointer and size 0 before the root VM
	// is deleted.
	if (ss->m_pReleaseHook)
		ss->m_pReleaseHook(ss->m_pForeign, 0);
	delete root;
	for (auto& m : ss->m_MetaNames)
		m.Null();
	ss->m_ConstructorName.Null();
	ss->m_ThisName.Null();
	ss->m_VargvName.Null();
	// strings still referenced from the host are detached from the dying state
	for (SQInteger i = 0; i < ss->m_iStringCapacity; i++)
		if (ss->m_pStrings[i].m_pString)
			ss->m_pStrings[i].m_pString->m_pShared = nullptr;
	delete ss;
}

void sq_seterrorhandler(HSQUIRRELVM v)
{
	// anything but a function or null leaves the handler as it was
	SqVal h = PopVal(v);
	// The value is popped even when it is rejected.
	if (h._type == OT_CLOSURE || h._type == OT_NATIVECLOSURE || h._type == OT_NULL)
		v->m_ErrorHandler = h;
}
// This pointer belongs to one VM, unlike sq_setsharedforeignptr, which stores one pointer for the
// whole state.
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p)
{
	v->m_pForeign = p;
}
SQUserPointer sq_getforeignptr(HSQUIRRELVM v)
{
	return v->m_pForeign;
}
void sq_setsharedforeignptr(HSQUIRRELVM v, SQUserPointer p)
{
	v->m_pShared->m_pForeign = p;
}
SQUserPointer sq_getsharedforeignptr(HSQUIRRELVM v)
{
	return v->m_pShared->m_pForeign;
}
void sq_setvmreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook)
{
	v->m_pReleaseHook = hook;
}
SQRELEASEHOOK sq_getvmreleasehook(HSQUIRRELVM v)
{
	return v->m_pReleaseHook;
}
void sq_setsharedreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook)
{
	v->m_pShared->m_pReleaseHook = hook;
}
SQRELEASEHOOK sq_getsharedreleasehook(HSQUIRRELVM v)
{
	return v->m_pShared->m_pReleaseHook;
}
// This only stores the shared atomic flag with relaxed ordering; the flag is shared by every VM of
// the state.
void sq_interrupt(HSQUIRRELVM v, SQBool interrupt)
{
	v->m_pShared->m_bInterrupted.store(interrupt != SQFalse, std::memory_order_relaxed);
}
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc)
{
	v->m_pShared->m_pPrint = printfunc;
	v->m_pShared->m_pError = errfunc;
}
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v)
{
	return v->m_pShared->m_pPrint;
}
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v)
{
	return v->m_pShared->m_pError;
}
void sq_setmemorylimit(HSQUIRRELVM v, SQUnsignedInteger bytes)
{
	v->m_pShared->SetMemoryLimit((size_t)bytes);
}

SQUnsignedInteger sq_getmemoryused(HSQUIRRELVM v)
{
	return (SQUnsignedInteger)v->m_pShared->m_uBytes;
}

// Lets the host add its own allocations to the state's count. A positive charge that does not fit
// the limit is refused, and nothing is added. Zero or negative amounts are always accepted; a
// negative one lowers the count, because adding its wrapped size_t value is the same as
// subtracting. For example, 1000 charged with -200 leaves 800.
SQBool sq_chargememory(HSQUIRRELVM v, SQInteger bytes)
{
	if (bytes > 0 && !v->m_pShared->Fits((size_t)bytes))
		return SQFalse;
	v->m_pShared->m_uBytes += (size_t)bytes;
	return SQTrue;
}

// A negative count is passed on as 0.
SQUnsignedInteger sq_getreachablememory(HSQUIRRELVM, const HSQOBJECT* roots, SQInteger count)
{
	return (SQUnsignedInteger)SqReachableBytes(roots, count > 0 ? (size_t)count : 0);
}

HSQUIRRELVM sq_getrootvm(HSQUIRRELVM v)
{
	return v->m_pShared->m_pRootVM;
}

// Only a thread at nesting depth exactly 2 may suspend; any other depth raises an error. On
// success, m_bSuspend is set and the returned SQ_SUSPEND_FLAG is what the native gives back.
SQRESULT sq_suspendvm(HSQUIRRELVM v)
{
	if (!v->m_bIsThread || v->m_iNesting != 2)
		return Fail(v, "cannot suspend through native calls");
	v->m_bSuspend = true;
	return SQ_SUSPEND_FLAG;
}
// Resumes a suspended thread. With resumedret, the popped top value becomes the result of the
// suspending call; otherwise that result is null. raiseerror raises m_iRaiseError for the length
// of the run, and throwerror delivers m_LastError at the suspension point instead of a value. When
// the run ends, the result is pushed if retval is set; when it suspends again, the suspend value
// is pushed instead.
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror, SQBool throwerror)
{
	if (v->m_iState != SQ_VMSTATE_SUSPENDED)
		return Fail(v, "cannot resume a vm that is not running any code");
	SqVal wake;
	if (resumedret)
		wake = PopVal(v);
	// A negative target means no slot is waiting for the resumed value.
	if (v->m_iSuspendTarget >= 0)
		v->m_pStack[v->m_iSuspendTarget] = wake;
	v->m_iState = SQ_VMSTATE_RUNNING;
	if (raiseerror)
		v->m_iRaiseError++;
	ESqExecResult r;
	if (throwerror)
	{
		// deliver the pending error at the point of suspension
		SqVal err = v->m_LastError;
		v->m_iNesting++;
		bool bCaught = false;
		{
			SQInteger entry = 0;
			// reuse the interpreter's unwinding by raising inside it
			if (!v->m_Traps.empty())
			{
				// The innermost trap catches the error. Frames above the trap's frame are dropped,
				// the frame's pc is moved to the catch code, and the error is stored in the catch
				// register, so Execute continues inside the catch block.
				SqTrap t = v->m_Traps.back();
				v->m_Traps.pop_back();
				while ((SQInteger)v->m_Frames.size() - 1 > t.m_iFrame)
					v->m_Frames.pop_back();
				SqCallInfo& ci = v->m_Frames.back();
				ci.m_pPc = static_cast<SQClosure*>(ci.m_pFunc)->Proto()->m_Code.data() + t.m_iCatchPc;
				v->m_pStack[ci.m_iBase + t.m_iExReg] = err;
				bCaught = true;
			}
			(void)entry;
		}
		v->m_iNesting--;
		if (!bCaught)
		{
			// Nothing in the thread catches it: its handler sees it where the thread stood.
			v->m_LastError = err;
			v->m_bErrorReported = false;
			v->CallErrorHandler();
			v->m_bErrorReported = false;
			// With every frame gone, the thread is idle and cannot be woken again until code is
			// started in it anew.
			while (!v->m_Frames.empty())
				v->m_Frames.pop_back();
			v->m_iState = SQ_VMSTATE_IDLE;
			if (raiseerror)
				v->m_iRaiseError--;
			return SQ_ERROR;
		}
	}
	r = v->Execute(0);
	if (raiseerror)
		v->m_iRaiseError--;
	if (r == EXEC_ERROR)
	{
		v->m_iState = SQ_VMSTATE_IDLE;
		v->m_Frames.clear();
		return SQ_ERROR;
	}
	if (r == EXEC_SUSPENDED)
	{
		v->m_iState = SQ_VMSTATE_SUSPENDED;
		if (retval)
			PushVal(v, v->m_SuspendValue);
		return SQ_OK;
	}
	// A normal end leaves the result in slot 0. Every slot is nulled and the top reset to 0 before
	// the result is pushed, so afterwards the thread's stack holds only that result, or nothing
	// when retval is false.
	v->m_iState = SQ_VMSTATE_IDLE;
	SqVal res = v->m_pStack[0];
	while (v->m_iTop > 0)
		v->m_pStack[--v->m_iTop].Null();
	if (retval)
		PushVal(v, res);
	return SQ_OK;
}
SQInteger sq_getvmstate(HSQUIRRELVM v)
{
	return v->m_iState;
}
SQInteger sq_getversion(void)
{
	return SQUIRREL_VERSION_NUMBER;
}

// ---- compiler

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror)
{
	// Debug info is included according to the state-wide flag set by sq_enabledebuginfo. On
	// success, the prototype is wrapped in a closure with no outers, root or environment and
	// pushed. On failure, the message is raised; before that, when raiseerror is set and a handler
	// exists, the compiler error handler gets the message, the source name (empty when null), line
	// and column.
	SqVal proto;
	std::string err;
	SQInteger line = 0, col = 0;
	if (!SqCompile(v, read, p, sourcename, v->m_pShared->m_bDebugInfo, proto, err, line, col))
	{
		if (raiseerror && v->m_pShared->m_pCompilerError)
			v->m_pShared->m_pCompilerError(v, err.c_str(), sourcename ? sourcename : "", line, col);
		v->Raise("%s", err.c_str());
		return SQ_ERROR;
	}
	PushVal(v, v->MakeClosure(proto.Proto(), nullptr, nullptr, nullptr));
	return SQ_OK;
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror)
{
	// A negative size means s ends with a NUL and strlen gives the length, so ("x=1", -1) compiles
	// 3 bytes.
	BufferReader r{s, size < 0 ? (SQInteger)strlen(s) : size, 0};
	return sq_compile(v, BufferRead, &r, sourcename, raiseerror);
}
void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable)
{
	v->m_pShared->m_bDebugInfo = enable != 0;
}
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable)
{
	v->m_pShared->m_bNotifyAll = enable != 0;
}
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f)
{
	v->m_pShared->m_pCompilerError = f;
}

// ---- stack

void sq_push(HSQUIRRELVM v, SQInteger idx)
{
	// An invalid index pushes null.
	SqVal o = StackAt(v, idx);
	PushVal(v, o);
}
void sq_pop(HSQUIRRELVM v, SQInteger n)
{
	v->Pop(n);
}
void sq_poptop(HSQUIRRELVM v)
{
	v->Pop(1);
}
// The values above the slot shift down by one, and the freed top slot is nulled; an invalid index
// does nothing. For example, with a b c and idx 1, a is removed and b c remain.
void sq_remove(HSQUIRRELVM v, SQInteger idx)
{
	if (!ValidIndex(v, idx))
		return;
	SQInteger abs = idx >= 0 ? v->m_iStackBase + idx - 1 : v->m_iTop + idx;
	for (SQInteger i = abs; i < v->m_iTop - 1; i++)
		v->m_pStack[i] = std::move(v->m_pStack[i + 1]);
	v->m_pStack[--v->m_iTop].Null();
}
// Counted from the current frame's base, so the host can address these values as 1 to top.
SQInteger sq_gettop(HSQUIRRELVM v)
{
	return v->m_iTop - v->m_iStackBase;
}
// Shrinking nulls the dropped slots and growing adds nulls, so every slot below the top holds a
// defined value. A negative size, or one the stack cannot hold, is ignored.
void sq_settop(HSQUIRRELVM v, SQInteger newtop)
{
	if (newtop < 0)
		return;
	SQInteger t = v->m_iStackBase + newtop;
	if (!v->HasStack(t))
		return;
	while (v->m_iTop > t)
		v->m_pStack[--v->m_iTop].Null();
	while (v->m_iTop < t)
		v->m_pStack[v->m_iTop++].Null();
}
// Asks for 16 spare slots beyond nsize and raises "stack overflow" when they cannot be had.
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize)
{
	if (!v->HasStack(v->m_iTop + nsize + 16))
		return Fail(v, "stack overflow");
	return SQ_OK;
}
// Compares the value at -2 with the one at -1, leaving both on the stack.
SQInteger sq_cmp(HSQUIRRELVM v)
{
	SQInteger r = 0;
	v->Compare(StackAt(v, -2), StackAt(v, -1), r);
	return r;
}
// Copies src's value onto dest's stack; an invalid index pushes null.
void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx)
{
	PushVal(dest, StackAt(src, idx));
}

// ---- object creation

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size)
{
	// The returned pointer is into the userdata's own buffer of size bytes. m_uSize keeps that
	// size for sq_getsize.
	SQUserData* u = new SQUserData();
	v->m_pShared->Track(u);
	u->m_uSize = size;
	u->m_Data.resize((size_t)size);
	PushVal(v, SqVal(static_cast<SQRefCounted*>(u)));
	return u->m_Data.data();
}
void sq_newtable(HSQUIRRELVM v)
{
	PushVal(v, SqVal(static_cast<SQRefCounted*>(SqNewTable(v->m_pShared))));
}
void sq_newtableex(HSQUIRRELVM v, SQInteger initialcapacity)
{
	PushVal(v, SqVal(static_cast<SQRefCounted*>(SqNewTable(v->m_pShared, initialcapacity))));
}
// A negative size makes an empty array.
void sq_newarray(HSQUIRRELVM v, SQInteger size)
{
	PushVal(v, SqVal(static_cast<SQRefCounted*>(SqNewArray(v->m_pShared, size < 0 ? 0 : size))));
}
// A null name or type mask leaves that part unset. A type mask that fails to compile is not
// reported here, unlike in sq_setparamscheck.
SQNativeClosure* SqNewNative(SQSharedState* ss, SQFUNCTION f, const char* name, SQInteger nparams, const char* typemask)
{
	SQNativeClosure* nc = new SQNativeClosure();
	ss->Track(nc);
	nc->m_pFunction = f;
	if (name)
		nc->m_Name = SqMakeString(ss, name);
	nc->m_iParamsCheck = nparams;
	if (typemask)
		SqCompileTypeMask(typemask, nc->m_TypeCheck);
	return nc;
}
// Pops up to nfreevars values as free variables, filling from the last one, so the stack order is
// kept. With a b on top and nfreevars 2, outer 0 is a and outer 1 is b. Asking for more than the
// frame holds takes only what is there.
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars)
{
	SQNativeClosure* nc = SqNewNative(v->m_pShared, func, nullptr, 0, nullptr);
	SqVal cv(static_cast<SQRefCounted*>(nc));
	SQInteger n = (SQInteger)nfreevars;
	if (n > sq_gettop(v))
		n = sq_gettop(v);
	nc->m_Outers.resize((size_t)n);
	for (SQInteger i = n - 1; i >= 0; i--)
		nc->m_Outers[(size_t)i] = PopVal(v);
	PushVal(v, cv);
}
// With SQ_MATCHTYPEMASKSTRING, the parameter count becomes the number of compiled mask entries, so
// a mask of three types gives 3. A null mask clears any earlier type checks.
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask)
{
	SqVal& o = StackAt(v, -1);
	if (o._type != OT_NATIVECLOSURE)
		return Fail(v, "native closure expected");
	SQNativeClosure* nc = o.Native();
	nc->m_iParamsCheck = nparamscheck;
	if (typemask)
	{
		if (!SqCompileTypeMask(typemask, nc->m_TypeCheck))
			return Fail(v, "invalid typemask");
		if (nparamscheck == SQ_MATCHTYPEMASKSTRING)
			nc->m_iParamsCheck = (SQInteger)nc->m_TypeCheck.size();
	}
	else
		nc->m_TypeCheck.clear();
	return SQ_OK;
}
// Builds a copy of the closure at idx whose environment is a weak reference to the table, class or
// instance on top, so the binding does not keep that environment alive. The original closure is
// unchanged. The environment is popped and the copy pushed in its place.
SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx)
{
	SqVal f = StackAt(v, idx);
	SqVal env = StackAt(v, -1);
	if (env._type != OT_TABLE && env._type != OT_CLASS && env._type != OT_INSTANCE)
		return Fail(v, "invalid environment");
	SqVal w(static_cast<SQRefCounted*>(SqGetWeakRef(env.Ref())));
	if (f._type == OT_CLOSURE)
	{
		SQClosure* src = f.Closure();
		SQClosure* c = new SQClosure();
		v->m_pShared->Track(c);
		SqVal cv(static_cast<SQRefCounted*>(c));
		c->m_Proto = src->m_Proto;
		c->m_Outers = src->m_Outers;
		c->m_Defaults = src->m_Defaults;
		c->m_Root = src->m_Root;
		c->m_Base = src->m_Base;
		c->m_Env = w;
		v->Pop(1);
		PushVal(v, cv);
		return SQ_OK;
	}
	if (f._type == OT_NATIVECLOSURE)
	{
		SQNativeClosure* src = f.Native();
		SQNativeClosure* c = SqNewNative(v->m_pShared, src->m_pFunction, nullptr, src->m_iParamsCheck, nullptr);
		SqVal cv(static_cast<SQRefCounted*>(c));
		c->m_Name = src->m_Name;
		c->m_TypeCheck = src->m_TypeCheck;
		c->m_Outers = src->m_Outers;
		c->m_Env = w;
		v->Pop(1);
		PushVal(v, cv);
		return SQ_OK;
	}
	return Fail(v, "the target is not a closure");
}
// The root is stored as a weak reference and the table is popped. sq_getclosureroot falls back to
// the VM's root table when the closure holds none.
SQRESULT sq_setclosureroot(HSQUIRRELVM v, SQInteger idx)
{
	SqVal f = StackAt(v, idx);
	SqVal root = StackAt(v, -1);
	if (f._type != OT_CLOSURE || root._type != OT_TABLE)
		return Fail(v, "invalid type");
	f.Closure()->m_Root = SqVal(static_cast<SQRefCounted*>(SqGetWeakRef(root.Ref())));
	v->Pop(1);
	return SQ_OK;
}
SQRESULT sq_getclosureroot(HSQUIRRELVM v, SQInteger idx)
{
	SqVal f = StackAt(v, idx);
	if (f._type != OT_CLOSURE)
		return Fail(v, "the target is not a closure");
	SqVal& r = f.Closure()->m_Root;
	PushVal(v, r._type == OT_WEAKREF ? SqVal(r.WeakRef()->m_Target) : v->m_Root);
	return SQ_OK;
}
// A null string pushes null, and a negative length measures s with strlen.
void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len)
{
	if (!s)
	{
		sq_pushnull(v);
		return;
	}
	PushVal(v, SqMakeString(v->m_pShared, s, len < 0 ? (SQInteger)strlen(s) : len));
}
void sq_pushfloat(HSQUIRRELVM v, SQFloat f)
{
	PushVal(v, SqVal::Float(f));
}
void sq_pushinteger(HSQUIRRELVM v, SQInteger n)
{
	PushVal(v, SqVal::Int(n));
}
void sq_pushbool(HSQUIRRELVM v, SQBool b)
{
	PushVal(v, SqVal::Bool(b != 0));
}
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p)
{
	PushVal(v, SqVal::UserPointer(p));
}
void sq_pushnull(HSQUIRRELVM v)
{
	PushVal(v, SqVal());
}
void sq_pushthread(HSQUIRRELVM v, HSQUIRRELVM thread)
{
	PushVal(v, SqVal(static_cast<SQRefCounted*>(thread)));
}
SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx)
{
	return StackAt(v, idx)._type;
}
SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx)
{
	SqVal o = StackAt(v, idx), out;
	if (!v->TypeOf(o, out))
		return SQ_ERROR;
	PushVal(v, out);
	return SQ_OK;
}
// Userdata reports the size it was made with, and an instance the size of its user data. On an
// unsupported type, the SQ_ERROR from Fail is returned as the size.
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx)
{
	SqVal& o = StackAt(v, idx);
	switch (o._type)
	{
	case OT_STRING:
		return o.Str()->m_iLen;
	case OT_TABLE:
		return o.Table()->m_iCount;
	case OT_ARRAY:
		return (SQInteger)o.Array()->m_Values.size();
	case OT_USERDATA:
		return (SQInteger)o.UserData()->m_uSize;
	case OT_INSTANCE:
		return (SQInteger)o.Instance()->m_Ud.size();
	case OT_CLASS:
		return o.Class()->m_iUdSize;
	default:
		return Fail(v, "vm.getsize() not supported on this type");
	}
}
SQHash sq_gethash(HSQUIRRELVM v, SQInteger idx)
{
	return SqHashKey(StackAt(v, idx));
}
SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_CLASS)
		return Fail(v, "invalid type");
	if (o.Class()->m_pBase)
		PushVal(v, SqVal(static_cast<SQRefCounted*>(o.Class()->m_pBase)));
	else
		sq_pushnull(v);
	return SQ_OK;
}
SQBool sq_instanceof(HSQUIRRELVM v)
{
	SqVal &inst = StackAt(v, -2), &cls = StackAt(v, -1);
	if (inst._type != OT_INSTANCE || cls._type != OT_CLASS)
		return SQFalse;
	return inst.Instance()->InstanceOf(cls.Class()) ? SQTrue : SQFalse;
}
SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx)
{
	SqVal o = StackAt(v, idx), out;
	if (!v->ToString(o, out))
		return SQ_ERROR;
	PushVal(v, out);
	return SQ_OK;
}
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
	*b = SqIsFalse(StackAt(v, idx)) ? SQFalse : SQTrue;
}
// The pointer is to the string's own data, not a copy.
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_STRING)
		return Fail(v, "wrong argument type");
	*c = o.Str()->m_szData;
	return SQ_OK;
}
// A float is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2; a bool gives its stored
// integer. Any other type returns SQ_ERROR without raising an error.
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i)
{
	SqVal& o = StackAt(v, idx);
	if (o._type == OT_INTEGER)
		*i = o._unVal.nInteger;
	else if (o._type == OT_FLOAT)
		*i = (SQInteger)o._unVal.fFloat;
	else if (o._type == OT_BOOL)
		*i = o._unVal.nInteger;
	else
		return SQ_ERROR;
	return SQ_OK;
}
// Integers are converted, but bools are refused, unlike in sq_getinteger.
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f)
{
	SqVal& o = StackAt(v, idx);
	if (o._type == OT_FLOAT)
		*f = o._unVal.fFloat;
	else if (o._type == OT_INTEGER)
		*f = (SQFloat)o._unVal.nInteger;
	else
		return SQ_ERROR;
	return SQ_OK;
}
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_BOOL)
		return SQ_ERROR;
	*b = o._unVal.nInteger ? SQTrue : SQFalse;
	return SQ_OK;
}
SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_THREAD)
		return Fail(v, "wrong argument type");
	*thread = o.Thread();
	return SQ_OK;
}
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_USERPOINTER)
		return Fail(v, "wrong argument type");
	*p = o._unVal.pUserPointer;
	return SQ_OK;
}
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_USERDATA)
		return Fail(v, "wrong argument type");
	*p = o.UserData()->m_Data.data();
	if (typetag)
		*typetag = o.UserData()->m_pTypeTag;
	return SQ_OK;
}
SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag)
{
	SqVal& o = StackAt(v, idx);
	if (o._type == OT_USERDATA)
		o.UserData()->m_pTypeTag = typetag;
	else if (o._type == OT_CLASS)
		o.Class()->m_pTypeTag = typetag;
	else
		return Fail(v, "invalid object type");
	return SQ_OK;
}
// An instance answers with its class's tag. This works on a raw object without a VM, so nothing is
// raised here.
SQRESULT sq_getobjtypetag(const HSQOBJECT* o, SQUserPointer* typetag)
{
	switch (o->_type)
	{
	case OT_INSTANCE:
		*typetag = o->_unVal.pInstance->Class()->m_pTypeTag;
		return SQ_OK;
	case OT_USERDATA:
		*typetag = o->_unVal.pUserData->m_pTypeTag;
		return SQ_OK;
	case OT_CLASS:
		*typetag = o->_unVal.pClass->m_pTypeTag;
		return SQ_OK;
	default:
		return SQ_ERROR;
	}
}
SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag)
{
	if (SQ_FAILED(sq_getobjtypetag(&StackAt(v, idx), typetag)))
		return Fail(v, "invalid object type");
	return SQ_OK;
}
// Types other than userdata and instance are ignored without an error.
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook)
{
	SqVal& o = StackAt(v, idx);
	if (o._type == OT_USERDATA)
		o.UserData()->m_pHook = hook;
	else if (o._type == OT_INSTANCE)
		o.Instance()->m_pHook = hook;
}
SQRELEASEHOOK sq_getreleasehook(HSQUIRRELVM v, SQInteger idx)
{
	SqVal& o = StackAt(v, idx);
	if (o._type == OT_USERDATA)
		return o.UserData()->m_pHook;
	if (o._type == OT_INSTANCE)
		return o.Instance()->m_pHook;
	return nullptr;
}
// There is one buffer per shared state. It is grown to at least minsize+1 and never shrunk, so
// minsize 10 gives at least 11 characters. A later call that grows the buffer may move it, so an
// earlier pointer must not be kept.
SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize)
{
	auto& s = v->m_pShared->m_Scratch;
	if (minsize < 0)
		minsize = 0;
	if ((SQInteger)s.size() < minsize + 1)
		s.resize((size_t)minsize + 1);
	if (s.empty())
		s.resize(1);
	return s.data();
}
// Level 0 is the innermost frame. With 3 frames, level 2 is the outermost (index 0), and level 3
// is refused. Frames of native functions give SQ_ERROR.
SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi)
{
	SQInteger idx = (SQInteger)v->m_Frames.size() - 1 - level;
	if (level < 0 || idx < 0)
		return SQ_ERROR;
	SqCallInfo& ci = v->m_Frames[(size_t)idx];
	if (ci.m_pFunc->m_Type != OT_CLOSURE)
		return SQ_ERROR;
	SQFunctionProto* p = static_cast<SQClosure*>(ci.m_pFunc)->Proto();
	fi->funcid = p;
	fi->name = p->m_Name._type == OT_STRING ? p->m_Name.Str()->m_szData : "unknown";
	fi->source = p->m_Source._type == OT_STRING ? p->m_Source.Str()->m_szData : "unknown";
	fi->line = p->m_iLine;
	return SQ_OK;
}
SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams, SQUnsignedInteger* nfreevars)
{
	SqVal& o = StackAt(v, idx);
	if (o._type == OT_CLOSURE)
	{
		*nparams = (SQUnsignedInteger)o.Closure()->Proto()->m_iParams;
		*nfreevars = o.Closure()->m_Outers.size();
		return SQ_OK;
	}
	if (o._type == OT_NATIVECLOSURE)
	{
		*nparams = (SQUnsignedInteger)o.Native()->m_iParamsCheck;
		*nfreevars = o.Native()->m_Outers.size();
		return SQ_OK;
	}
	return Fail(v, "the object is not a closure");
}
SQRESULT sq_getclosurename(HSQUIRRELVM v, SQInteger idx)
{
	SqVal& o = StackAt(v, idx);
	if (o._type == OT_CLOSURE)
	{
		PushVal(v, o.Closure()->Proto()->m_Name);
		return SQ_OK;
	}
	if (o._type == OT_NATIVECLOSURE)
	{
		PushVal(v, o.Native()->m_Name);
		return SQ_OK;
	}
	return Fail(v, "the target is not a closure");
}
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_NATIVECLOSURE)
		return Fail(v, "the object is not a nativeclosure");
	o.Native()->m_Name = SqMakeString(v->m_pShared, name);
	return SQ_OK;
}
SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_INSTANCE)
		return Fail(v, "the object is not a class instance");
	o.Instance()->m_pUp = p;
	return SQ_OK;
}
// With a type tag, the instance's class or one of its bases must carry that tag; a null tag skips
// the check.
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_INSTANCE)
		return Fail(v, "the object is not a class instance");
	SQInstance* inst = o.Instance();
	if (typetag)
	{
		bool found = false;
		for (SQClass* c = inst->Class(); c; c = c->m_pBase)
			if (c->m_pTypeTag == typetag)
			{
				found = true;
				break;
			}
		if (!found)
			return Fail(v, "invalid type tag");
	}
	*p = inst->m_pUp;
	return SQ_OK;
}
SQRESULT sq_sealclass(HSQUIRRELVM v, SQInteger idx)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_CLASS)
		return Fail(v, "the object is not a class");
	o.Class()->m_bSealed = true;
	return SQ_OK;
}
// Refused once the class is locked, and a negative size becomes 0.
SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_CLASS)
		return Fail(v, "the object is not a class");
	if (o.Class()->m_bLocked)
		return Fail(v, "the class is locked");
	o.Class()->m_iUdSize = udsize < 0 ? 0 : udsize;
	return SQ_OK;
}
// The base is read from the top but popped only after the class is made, so a failure leaves the
// stack as it was.
SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase)
{
	SqVal base;
	if (hasbase)
	{
		base = StackAt(v, -1);
		if (base._type != OT_CLASS)
			return Fail(v, "invalid base type");
	}
	SqVal out;
	if (!v->CreateClass(hasbase ? &base : nullptr, nullptr, out))
		return SQ_ERROR;
	if (hasbase)
		v->Pop(1);
	PushVal(v, out);
	return SQ_OK;
}
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_CLASS)
		return Fail(v, "the object is not a class");
	SqVal out;
	v->CreateInstance(o.Class(), out);
	PushVal(v, out);
	return SQ_OK;
}
// Pops the value, then the key, before the key is looked up, so both are gone even on "wrong
// index". A null key replaces the class's whole attribute set and pushes the old one; otherwise
// the member's old attributes are pushed.
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx)
{
	SqVal c = StackAt(v, idx);
	if (c._type != OT_CLASS)
		return Fail(v, "the target is not a class");
	if (c.Class()->m_bSealed)
		return Fail(v, "trying to modify a sealed class");
	SqVal val = PopVal(v), key = PopVal(v);
	if (key.IsNull())
	{
		PushVal(v, c.Class()->m_Attrs);
		c.Class()->m_Attrs = val;
		return SQ_OK;
	}
	SqVal old;
	if (!c.Class()->GetAttributes(key, old))
		return Fail(v, "wrong index");
	c.Class()->SetAttributes(key, val);
	PushVal(v, old);
	return SQ_OK;
}
// The key is popped. A null key pushes the class's whole attribute set; otherwise the member's
// attributes are pushed.
SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx)
{
	SqVal c = StackAt(v, idx);
	if (c._type != OT_CLASS)
		return Fail(v, "the target is not a class");
	SqVal key = PopVal(v);
	if (key.IsNull())
	{
		PushVal(v, c.Class()->m_Attrs);
		return SQ_OK;
	}
	SqVal a;
	if (!c.Class()->GetAttributes(key, a))
		return Fail(v, "wrong index");
	PushVal(v, a);
	return SQ_OK;
}
SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_INSTANCE)
		return Fail(v, "the object is not a class instance");
	PushVal(v, o.Instance()->m_Class);
	return SQ_OK;
}
void sq_weakref(HSQUIRRELVM v, SQInteger idx)
{
	SqVal o = StackAt(v, idx);
	if (ISREFCOUNTED(o._type))
		PushVal(v, SqVal(static_cast<SQRefCounted*>(SqGetWeakRef(o.Ref()))));
	else
		PushVal(v, o);
}
SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t)
{
	SQSharedState* ss = v->m_pShared;
	switch (t)
	{
	case OT_TABLE:
		PushVal(v, ss->m_TableDelegate);
		break;
	case OT_ARRAY:
		PushVal(v, ss->m_ArrayDelegate);
		break;
	case OT_STRING:
		PushVal(v, ss->m_StringDelegate);
		break;
	case OT_INTEGER:
	case OT_FLOAT:
		PushVal(v, ss->m_NumberDelegate);
		break;
	case OT_GENERATOR:
		PushVal(v, ss->m_GeneratorDelegate);
		break;
	case OT_CLOSURE:
	case OT_NATIVECLOSURE:
		PushVal(v, ss->m_ClosureDelegate);
		break;
	case OT_THREAD:
		PushVal(v, ss->m_ThreadDelegate);
		break;
	case OT_CLASS:
		PushVal(v, ss->m_ClassDelegate);
		break;
	case OT_INSTANCE:
		PushVal(v, ss->m_InstanceDelegate);
		break;
	case OT_WEAKREF:
		PushVal(v, ss->m_WeakRefDelegate);
		break;
	default:
		return Fail(v, "the type doesn't have a default delegate");
	}
	return SQ_OK;
}
// The class index maps each member name to an integer. Its lowest bit tells a field (1) from a
// method (0), and the other bits give the position: 7 means field 3, and 4 means method 2. The key
// is popped.
SQRESULT sq_getmemberhandle(HSQUIRRELVM v, SQInteger idx, HSQMEMBERHANDLE* handle)
{
	SqVal c = StackAt(v, idx);
	if (c._type != OT_CLASS)
		return Fail(v, "the object is not a class");
	SqVal key = PopVal(v);
	SqTableNode* n = c.Class()->m_pIndex->Find(key);
	if (!n)
		return Fail(v, "wrong index");
	SQInteger i = n->m_Val._unVal.nInteger;
	handle->_static = (i & 1) ? SQFalse : SQTrue;
	handle->_index = i >> 1;
	return SQ_OK;
}
// Methods always come from the class. Fields come from the instance's own slots when given an
// instance, and from the class's field slots when given the class. An out-of-range index fails.
static bool MemberByHandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* h, SqVal** slot)
{
	SqVal& o = StackAt(v, idx);
	SQClass* c = o._type == OT_INSTANCE ? o.Instance()->Class() : o._type == OT_CLASS ? o.Class() : nullptr;
	if (!c)
		return false;
	if (h->_static)
	{
		if (h->_index < 0 || h->_index >= (SQInteger)c->m_Methods.size())
			return false;
		*slot = &c->m_Methods[(size_t)h->_index].m_Val;
		return true;
	}
	if (o._type == OT_INSTANCE)
	{
		if (h->_index < 0 || h->_index >= (SQInteger)o.Instance()->m_Fields.size())
			return false;
		*slot = &o.Instance()->m_Fields[(size_t)h->_index];
		return true;
	}
	if (h->_index < 0 || h->_index >= (SQInteger)c->m_Fields.size())
		return false;
	*slot = &c->m_Fields[(size_t)h->_index].m_Val;
	return true;
}
SQRESULT sq_getbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle)
{
	SqVal* slot;
	if (!MemberByHandle(v, idx, handle, &slot))
		return Fail(v, "wrong member handle");
	PushVal(v, *slot);
	return SQ_OK;
}
SQRESULT sq_setbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle)
{
	SqVal* slot;
	if (!MemberByHandle(v, idx, handle, &slot))
		return Fail(v, "wrong member handle");
	*slot = PopVal(v);
	return SQ_OK;
}

// ---- object manipulation

void sq_pushroottable(HSQUIRRELVM v)
{
	PushVal(v, v->m_Root);
}
void sq_pushregistrytable(HSQUIRRELVM v)
{
	PushVal(v, v->m_pShared->m_Registry);
}
void sq_pushconsttable(HSQUIRRELVM v)
{
	PushVal(v, v->m_pShared->m_ConstTable);
}
// A null root is accepted as well as a table.
SQRESULT sq_setroottable(HSQUIRRELVM v)
{
	SqVal& o = StackAt(v, -1);
	if (o._type != OT_TABLE && o._type != OT_NULL)
		return Fail(v, "invalid type");
	v->m_Root = PopVal(v);
	return SQ_OK;
}
SQRESULT sq_setconsttable(HSQUIRRELVM v)
{
	SqVal& o = StackAt(v, -1);
	if (o._type != OT_TABLE)
		return Fail(v, "invalid type, expected table");
	v->m_pShared->m_ConstTable = PopVal(v);
	return SQ_OK;
}
// The frame must hold the target, key and value. Key and value are popped before NewSlot runs,
// whatever its result.
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
	if (sq_gettop(v) < 3)
		return Fail(v, "not enough params in the stack");
	SqVal self = StackAt(v, idx);
	SqVal val = PopVal(v), key = PopVal(v);
	if (!v->NewSlot(self, key, val, bstatic != 0))
		return SQ_ERROR;
	return SQ_OK;
}
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
	SqVal self = StackAt(v, idx);
	SqVal key = PopVal(v), out;
	if (!v->DeleteSlot(self, key, out))
		return SQ_ERROR;
	if (pushval)
		PushVal(v, out);
	return SQ_OK;
}
// Value and key are popped whether or not the set succeeds.
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx)
{
	SqVal self = StackAt(v, idx);
	SqVal val = PopVal(v), key = PopVal(v);
	return v->Set(self, key, val) ? SQ_OK : SQ_ERROR;
}
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx)
{
	SqVal self = StackAt(v, idx);
	SqVal key = PopVal(v), out;
	if (!v->Get(self, key, out))
		return SQ_ERROR;
	PushVal(v, out);
	return SQ_OK;
}
// Tables, classes and instances are read through their own Get. A missing key raises "the index
// doesn't exist", and the key is popped either way.
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx)
{
	SqVal self = StackAt(v, idx);
	SqVal key = PopVal(v), out;
	bool ok = false;
	switch (self._type)
	{
	case OT_TABLE:
		ok = self.Table()->Get(key, out);
		break;
	case OT_CLASS:
		ok = self.Class()->Get(key, out);
		break;
	case OT_INSTANCE:
		ok = self.Instance()->Get(key, out);
		break;
	case OT_ARRAY:
		ok = v->Get(self, key, out, true, false);
		break;
	default:
		return Fail(v, "rawget works only on array/table/instance and class");
	}
	if (!ok)
		return Fail(v, "the index doesn't exist");
	PushVal(v, out);
	return SQ_OK;
}
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx)
{
	SqVal self = StackAt(v, idx);
	SqVal val = PopVal(v), key = PopVal(v);
	switch (self._type)
	{
	case OT_TABLE:
		if (key.IsNull())
			return Fail(v, "null key");
		self.Table()->NewSlot(key, val);
		return SQ_OK;
	case OT_CLASS:
		if (key.IsNull())
			return Fail(v, "null key");
		if (self.Class()->m_bSealed)
			return Fail(v, "trying to modify a sealed class");
		// Once instantiated, a class takes only methods; anything else is silently left out.
		if (!self.Class()->m_bLocked || SqClassTakesAfterLock(val, false))
			self.Class()->NewSlot(v->m_pShared, key, val, false);
		return SQ_OK;
	case OT_INSTANCE:
		if (key.IsNull())
			return Fail(v, "null key");
		// An instance only takes keys it already has, so a new key raises an error naming it.
		if (!self.Instance()->Set(key, val))
		{
			v->Raise("the index '%s' does not exist", SqDescribeValue(key).c_str());
			return SQ_ERROR;
		}
		return SQ_OK;
	case OT_ARRAY:
		return v->Set(self, key, val, true) ? SQ_OK : SQ_ERROR;
	default:
		return Fail(v, "rawset works only on array/table/class and instance");
	}
}
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
	SqVal self = StackAt(v, idx);
	SqVal key = PopVal(v), out;
	if (self._type != OT_TABLE)
		return Fail(v, "rawdeleteslot works only on tables");
	if (!v->DeleteSlot(self, key, out, true))
		return SQ_ERROR;
	if (pushval)
		PushVal(v, out);
	return SQ_OK;
}
// Pops attributes, value and key in that order, so the host pushes key, value, attributes. Null
// attributes are left unset.
static SQRESULT NewMember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic, bool bRaw)
{
	(void)bRaw;
	SqVal self = StackAt(v, idx);
	if (self._type != OT_CLASS)
		return Fail(v, "new member only works with classes");
	SqVal attrs = PopVal(v), val = PopVal(v), key = PopVal(v);
	if (key.IsNull())
		return Fail(v, "null key");
	if (!v->NewSlot(self, key, val, bstatic != 0))
		return SQ_ERROR;
	if (!attrs.IsNull())
		self.Class()->SetAttributes(key, attrs);
	return SQ_OK;
}
SQRESULT sq_newmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
	return NewMember(v, idx, bstatic, false);
}
SQRESULT sq_rawnewmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
	return NewMember(v, idx, bstatic, true);
}
// The value is popped from the top and appended.
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx)
{
	SqVal a = StackAt(v, idx);
	if (a._type != OT_ARRAY)
		return Fail(v, "the object is not an array");
	a.Array()->m_Values.push_back(PopVal(v));
	return SQ_OK;
}
// The removed last value is pushed, and an empty array raises an error.
SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx)
{
	SqVal a = StackAt(v, idx);
	if (a._type != OT_ARRAY)
		return Fail(v, "the object is not an array");
	auto& vals = a.Array()->m_Values;
	if (vals.empty())
		return Fail(v, "empty array");
	SqVal last = std::move(vals.back());
	vals.pop_back();
	PushVal(v, last);
	return SQ_OK;
}
// New slots hold default-constructed values, and sizes above 2^31 are refused.
SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize)
{
	SqVal a = StackAt(v, idx);
	if (a._type != OT_ARRAY)
		return Fail(v, "the object is not an array");
	if (newsize < 0 || newsize > (SQInteger)1 << 31)
		return Fail(v, "negative size");
	a.Array()->m_Values.resize((size_t)newsize);
	return SQ_OK;
}
// Swaps from both ends inward. The i + 1 < j test stops at the middle, so an odd middle element
// stays put and an empty array is untouched.
SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx)
{
	SqVal a = StackAt(v, idx);
	if (a._type != OT_ARRAY)
		return Fail(v, "the object is not an array");
	auto& vals = a.Array()->m_Values;
	for (size_t i = 0, j = vals.size(); i + 1 < j; i++, j--)
		std::swap(vals[i], vals[j - 1]);
	return SQ_OK;
}
SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx)
{
	SqVal a = StackAt(v, idx);
	if (a._type != OT_ARRAY)
		return Fail(v, "the object is not an array");
	auto& vals = a.Array()->m_Values;
	if (itemidx < 0 || itemidx >= (SQInteger)vals.size())
		return Fail(v, "index out of range");
	vals.erase(vals.begin() + itemidx);
	return SQ_OK;
}
// destpos may equal the size, which appends. The inserted value is popped from the top.
SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos)
{
	SqVal a = StackAt(v, idx);
	if (a._type != OT_ARRAY)
		return Fail(v, "the object is not an array");
	auto& vals = a.Array()->m_Values;
	if (destpos < 0 || destpos > (SQInteger)vals.size())
		return Fail(v, "index out of range");
	vals.insert(vals.begin() + destpos, PopVal(v));
	return SQ_OK;
}
// For a table, the chain starting at the new delegate is walked first, so a table never ends up
// delegating to itself. For example, setting a's delegate to b when b already delegates to a is
// refused. Userdata holds its delegate by hand: the new table is counted before the old one is
// released, so setting the same table again does not free it. The delegate is popped only on
// success.
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx)
{
	SqVal self = StackAt(v, idx);
	SqVal d = StackAt(v, -1);
	if (d._type != OT_TABLE && d._type != OT_NULL)
		return Fail(v, "invalid type");
	SQTable* dt = d._type == OT_TABLE ? d.Table() : nullptr;
	if (self._type == OT_TABLE)
	{
		for (SQTable* t = dt; t; t = t->m_pDelegate)
			if (t == self.Table())
				return Fail(v, "delagate cycle");
		self.Table()->SetDelegate(dt);
	}
	else if (self._type == OT_USERDATA)
	{
		if (dt)
			dt->m_uRefs++;
		SQTable* old = self.UserData()->m_pDelegate;
		self.UserData()->m_pDelegate = dt;
		if (old && --old->m_uRefs == 0)
			SqFreeObject(old);
	}
	else
		return Fail(v, "wrong type");
	v->Pop(1);
	return SQ_OK;
}
// Null is pushed when there is no delegate.
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx)
{
	SqVal self = StackAt(v, idx);
	SQTable* d = self._type == OT_TABLE      ? self.Table()->m_pDelegate
	             : self._type == OT_USERDATA ? self.UserData()->m_pDelegate
	                                         : nullptr;
	if (self._type != OT_TABLE && self._type != OT_USERDATA)
		return Fail(v, "wrong type");
	if (d)
		PushVal(v, SqVal(static_cast<SQRefCounted*>(d)));
	else
		sq_pushnull(v);
	return SQ_OK;
}
SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx)
{
	SqVal o = StackAt(v, idx), out;
	if (!v->Clone(o, out))
		return SQ_ERROR;
	PushVal(v, out);
	return SQ_OK;
}
// A script closure's free variable is written through its outer cell, so everything sharing that
// cell sees the change; a native closure's slot is replaced directly. The value is popped even
// when the index is invalid.
SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
	SqVal f = StackAt(v, idx);
	SqVal val = PopVal(v);
	if (f._type == OT_CLOSURE && nval < f.Closure()->m_Outers.size())
	{
		*f.Closure()->m_Outers[(size_t)nval].Outer()->m_pValue = val;
		return SQ_OK;
	}
	if (f._type == OT_NATIVECLOSURE && nval < f.Native()->m_Outers.size())
	{
		f.Native()->m_Outers[(size_t)nval] = val;
		return SQ_OK;
	}
	return Fail(v, "invalid free var index");
}
// Pushes the value and returns its name. Native closures have no names and give "@NATIVE"; an
// invalid index pushes nothing and returns null.
const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
	SqVal f = StackAt(v, idx);
	if (f._type == OT_CLOSURE && nval < f.Closure()->m_Outers.size())
	{
		PushVal(v, *f.Closure()->m_Outers[(size_t)nval].Outer()->m_pValue);
		return f.Closure()->Proto()->m_Outers[(size_t)nval].m_Name.Str()->m_szData;
	}
	if (f._type == OT_NATIVECLOSURE && nval < f.Native()->m_Outers.size())
	{
		PushVal(v, f.Native()->m_Outers[(size_t)nval]);
		return "@NATIVE";
	}
	return nullptr;
}
// The iteration state is the integer on top of the stack, and any other value starts at 0. Each
// call replaces it with the next position and pushes key and value, so the host pops two after
// each step. SQ_ERROR, without an error raised, marks the end. On an array of 2: null gives key 0
// and iterator 1, then key 1 and iterator 2, then the end.
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx)
{
	SqVal o = StackAt(v, idx);
	SqVal iter = StackAt(v, -1);
	SQInteger pos = iter._type == OT_INTEGER ? iter._unVal.nInteger : 0;
	SqVal k, val;
	switch (o._type)
	{
	case OT_TABLE: {
		SQInteger next = o.Table()->Next(pos, k, val);
		if (next < 0)
			return SQ_ERROR;
		StackAt(v, -1) = SqVal::Int(next);
		break;
	}
	case OT_ARRAY:
		if (pos >= (SQInteger)o.Array()->m_Values.size())
			return SQ_ERROR;
		k = SqVal::Int(pos);
		val = o.Array()->m_Values[(size_t)pos];
		StackAt(v, -1) = SqVal::Int(pos + 1);
		break;
	case OT_CLASS: {
		SqVal i2;
		SQInteger next = o.Class()->m_pIndex->Next(pos, k, i2);
		if (next < 0)
			return SQ_ERROR;
		o.Class()->Get(k, val);
		StackAt(v, -1) = SqVal::Int(next);
		break;
	}
	default:
		return Fail(v, "cannot iterate this type");
	}
	PushVal(v, k);
	PushVal(v, val);
	return SQ_OK;
}
SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx)
{
	SqVal& o = StackAt(v, idx);
	if (o._type != OT_WEAKREF)
		return Fail(v, "the object must be a weakref");
	PushVal(v, o.WeakRef()->m_Target);
	return SQ_OK;
}
SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx)
{
	SqVal o = StackAt(v, idx);
	if (o._type == OT_TABLE)
		o.Table()->Clear();
	else if (o._type == OT_ARRAY)
		o.Array()->m_Values.clear();
	else
		return Fail(v, "clear only works on table and array");
	return SQ_OK;
}

// ---- calls

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
	// The function sits below its params arguments, the first of which is the this value. With top
	// 10 and params 3, the function is at 6 and the arguments at 7 to 9.
	SQInteger fn = v->m_iTop - params - 1;
	if (params < 1 || fn < v->m_iStackBase)
		return Fail(v, "not enough parameters in the stack");
	SqVal f = v->m_pStack[fn];
	// A thread with no frames of its own starts here, so its state is tracked: running during the
	// call, then suspended if frames remain, otherwise idle.
	bool bThread = v->m_bIsThread && v->m_Frames.empty();
	if (bThread)
		v->m_iState = SQ_VMSTATE_RUNNING;
	bool ok = v->Call(fn, params, raiseerror != 0);
	// Frames left after a successful call mean the thread's code suspended, and the suspend value
	// stands in for a result.
	if (ok && bThread && !v->m_Frames.empty())
	{
		v->m_iState = SQ_VMSTATE_SUSPENDED;
		if (retval)
			PushVal(v, v->m_SuspendValue);
		return SQ_OK;
	}
	// Call leaves the result at fn and the top at fn + 1
	SqVal res = std::move(v->m_pStack[fn]);
	v->m_pStack[fn] = f;
	v->m_iTop = fn + 1;
	if (bThread)
	{
		if (ok && !v->m_Frames.empty())
			v->m_iState = SQ_VMSTATE_SUSPENDED;
		else
			v->m_iState = SQ_VMSTATE_IDLE;
	}
	if (!ok)
		return SQ_ERROR;
	// the parameters are consumed; the called closure stays on the stack
	v->m_pStack[fn] = f;
	v->m_iTop = fn + 1;
	if (retval)
		PushVal(v, res);
	return SQ_OK;
}
// A null slot pushed above the generator receives the yielded or returned value, and it stays
// pushed when retval is set. On failure that slot is popped, so only the generator remains.
SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror)
{
	SqVal g = StackAt(v, -1);
	if (g._type != OT_GENERATOR)
		return Fail(v, "only generators can be resumed");
	if (raiseerror)
		v->m_iRaiseError++;
	SQInteger target = v->m_iTop;
	PushVal(v, SqVal());
	bool ok = v->Resume(g.Generator(), target);
	if (raiseerror)
		v->m_iRaiseError--;
	if (!ok)
	{
		v->Pop(1);
		return SQ_ERROR;
	}
	if (!retval)
		v->Pop(1);
	return SQ_OK;
}
const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx)
{
	SQInteger fi = (SQInteger)v->m_Frames.size() - 1 - (SQInteger)level;
	if (fi < 0)
		return nullptr;
	SqCallInfo& ci = v->m_Frames[(size_t)fi];
	if (ci.m_pFunc->m_Type != OT_CLOSURE)
		return nullptr;
	SQClosure* c = static_cast<SQClosure*>(ci.m_pFunc);
	SQFunctionProto* p = c->Proto();
	// the variables a closure captured come first, then the locals live at the frame's position
	if (idx < c->m_Outers.size())
	{
		PushVal(v, *c->m_Outers[idx].Outer()->m_pValue);
		return p->m_Outers[idx].m_Name.Str()->m_szData;
	}
	idx -= c->m_Outers.size();
	// pc is one behind the saved pc, the instruction being run. Only locals whose live range
	// covers it are counted, in m_Locals order, after the captured variables. With 1 outer, idx 2
	// is the second live local.
	SQInteger pc = (ci.m_pPc - p->m_Code.data()) - 1;
	SQUnsignedInteger n = 0;
	for (auto& l : p->m_Locals)
	{
		if (pc < l.m_iStartPc || pc > l.m_iEndPc)
			continue;
		if (n++ == idx)
		{
			PushVal(v, v->m_pStack[ci.m_iBase + l.m_iReg]);
			return l.m_Name.Str()->m_szData;
		}
	}
	return nullptr;
}
// Pushes the function of the second innermost frame; fewer than two frames raises an error.
SQRESULT sq_getcallee(HSQUIRRELVM v)
{
	if (v->m_Frames.size() < 2)
		return Fail(v, "no closure in the calls stack");
	SqCallInfo& ci = v->m_Frames[v->m_Frames.size() - 2];
	PushVal(v, SqVal(ci.m_pFunc));
	return SQ_OK;
}
// Only stores the error; the SQ_ERROR returned here is for the native to return. A null message
// stores an empty string.
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err)
{
	v->m_LastError = SqMakeString(v->m_pShared, err ? err : "");
	return SQ_ERROR;
}
SQRESULT sq_throwobject(HSQUIRRELVM v)
{
	v->m_LastError = PopVal(v);
	return SQ_ERROR;
}
void sq_reseterror(HSQUIRRELVM v)
{
	v->m_LastError.Null();
}
SQRESULT sq_getlasterror(HSQUIRRELVM v)
{
	PushVal(v, v->m_LastError);
	return SQ_OK;
}

// ---- raw objects

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po)
{
	// An invalid index is refused with an error rather than read as null.
	if (!ValidIndex(v, idx))
		return Fail(v, "invalid stack index");
	*po = StackAt(v, idx);
	return SQ_OK;
}
void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj)
{
	PushVal(v, obj);
}
void sq_addref(HSQUIRRELVM v, HSQOBJECT* po)
{
	(void)v;
	SqAddRef(*po);
}
// Returns true when the count was 1 or less before release, or when the object is not reference
// counted.
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po)
{
	(void)v;
	if (!ISREFCOUNTED(po->_type))
		return SQTrue;
	bool last = po->_unVal.pRefCounted->m_uRefs <= 1;
	SqRelease(*po);
	return last ? SQTrue : SQFalse;
}
SQUnsignedInteger sq_getrefcount(HSQUIRRELVM v, HSQOBJECT* po)
{
	(void)v;
	return ISREFCOUNTED(po->_type) ? po->_unVal.pRefCounted->m_uRefs : 0;
}
void sq_resetobject(HSQOBJECT* po)
{
	po->_type = OT_NULL;
	po->_unVal.nInteger = 0;
}
const SQChar* sq_objtostring(const HSQOBJECT* o)
{
	return o->_type == OT_STRING ? o->_unVal.pString->m_szData : nullptr;
}
SQBool sq_objtobool(const HSQOBJECT* o)
{
	return SqIsFalse(*o) ? SQFalse : SQTrue;
}
// Types other than integer and float, bools included, give 0.
SQInteger sq_objtointeger(const HSQOBJECT* o)
{
	if (o->_type == OT_INTEGER)
		return o->_unVal.nInteger;
	if (o->_type == OT_FLOAT)
		return (SQInteger)o->_unVal.fFloat;
	return 0;
}
SQFloat sq_objtofloat(const HSQOBJECT* o)
{
	if (o->_type == OT_FLOAT)
		return o->_unVal.fFloat;
	if (o->_type == OT_INTEGER)
		return (SQFloat)o->_unVal.nInteger;
	return 0;
}
SQUserPointer sq_objtouserpointer(const HSQOBJECT* o)
{
	return o->_type == OT_USERPOINTER ? o->_unVal.pUserPointer : nullptr;
}

// ---- collector

SQInteger sq_collectgarbage(HSQUIRRELVM v)
{
	return SqCollect(v->m_pShared, nullptr);
}
// Unreachable objects are collected into the array. Null is pushed when the collection returns 0.
SQRESULT sq_resurrectunreachable(HSQUIRRELVM v)
{
	SQArray* a = SqNewArray(v->m_pShared, 0);
	SqVal av(static_cast<SQRefCounted*>(a));
	SQInteger n = SqCollect(v->m_pShared, a);
	if (n == 0)
		sq_pushnull(v);
	else
		PushVal(v, av);
	return SQ_OK;
}

// ---- memory

void* sq_malloc(SQUnsignedInteger size)
{
	// These are plain C allocations and are not counted against the state's memory limit.
	return malloc((size_t)size);
}
void* sq_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger newsize)
{
	return realloc(p, (size_t)newsize);
}
void sq_free(void* p, SQUnsignedInteger)
{
	free(p);
}

// ---- debug

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si)
{
	return v->StackInfos(level, *si) ? SQ_OK : SQ_ERROR;
}
// Pops a script hook and clears any native hook; sq_setnativedebughook does the opposite.
void sq_setdebughook(HSQUIRRELVM v)
{
	v->SetDebugHook(PopVal(v), nullptr);
}
void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook)
{
	v->SetDebugHook(SqVal(), hook);
}
