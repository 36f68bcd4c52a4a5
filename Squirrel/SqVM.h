// The virtual machine: one per thread of execution, sharing an SQSharedState.
#pragma once

#include "SqObjects.h"
#include "SqOpcodes.h"

#include <string>

struct SqTrap
{
	SQInteger m_iFrame; // index of the frame that pushed it
	SQInteger m_iCatchPc;
	SQInteger m_iExReg; // relative to the frame base
};

struct SqCallInfo
{
	SQRefCounted* m_pFunc; // closure or native closure, kept alive by the slot below the base
	const SqInstr* m_pPc;
	const SqVal* m_pK;   // the constants of a closure's function
	SQInteger m_iBase;   // absolute index of `this`
	SQInteger m_iTarget; // absolute index receiving the result
	SQInteger m_iTop;    // end of the frame's registers
	bool m_bCtor;        // a constructor: the frame returns its `this`
	bool m_bRoot;        // the interpreter loop returns when this frame returns
	SQGenerator* m_pGen;
};

// The call frames of a thread: a plain growable array, since a call and a return push and pop one
// frame each and must cost no more than a few stores.
class SqFrameStack
{
  public:
	SqFrameStack() = default;
	SqFrameStack(const SqFrameStack&) = delete;
	SqFrameStack& operator=(const SqFrameStack&) = delete;
	~SqFrameStack()
	{
		free(m_pData);
	}
	size_t size() const
	{
		return m_uSize;
	}
	bool empty() const
	{
		return m_uSize == 0;
	}
	SqCallInfo& back()
	{
		return m_pData[m_uSize - 1];
	}
	SqCallInfo& operator[](size_t i)
	{
		return m_pData[i];
	}
	void push_back(const SqCallInfo& ci)
	{
		Push() = ci;
	}
	// A new frame at the top, filled in place by the caller: a call writes each field once.
	SqCallInfo& Push()
	{
		if (m_uSize == m_uCapacity)
			reserve(m_uCapacity < 16 ? 16 : m_uCapacity * 2);
		return m_pData[m_uSize++];
	}
	void pop_back()
	{
		m_uSize--;
	}
	void clear()
	{
		m_uSize = 0;
	}
	void reserve(size_t n)
	{
		if (n <= m_uCapacity)
			return;
		void* p = realloc(static_cast<void*>(m_pData), n * sizeof(SqCallInfo));
		if (!p)
			throw std::bad_alloc();
		m_pData = static_cast<SqCallInfo*>(p);
		m_uCapacity = n;
	}

  private:
	SqCallInfo* m_pData = nullptr;
	size_t m_uSize = 0;
	size_t m_uCapacity = 0;
};

enum ESqExecResult
{
	EXEC_OK,
	EXEC_ERROR,
	EXEC_SUSPENDED
};

struct SQVM : SQRefCounted
{
	SQSharedState* m_pShared;
	SqVal* m_pStack = nullptr;
	SQInteger m_iCapacity = 0; // slots made so far, of m_iReserved allocated ones (the stack never moves)
	SQInteger m_iReserved = 0;
	SQInteger m_iTop = 0;       // first free slot
	SQInteger m_iStackBase = 0; // base of the API's view of the stack
	SqFrameStack m_Frames;
	std::vector<SqTrap> m_Traps;
	SqVal m_Root;
	SqVal m_ErrorHandler;
	SqVal m_LastError;
	SqVal m_DebugHook;
	SQDEBUGHOOK m_pNativeHook = nullptr;
	bool m_bHookOn = false; // either hook is set: the one test calls, returns and lines make
	SQOuter* m_pOpenOuters = nullptr;
	SQUserPointer m_pForeign = nullptr;
	SQRELEASEHOOK m_pReleaseHook = nullptr;
	int m_iNesting = 0;      // nested interpreter loops
	int m_iOuterNesting = 0; // those of the threads that called this one, which share the C stack
	int m_iState = SQ_VMSTATE_IDLE;
	bool m_bSuspend = false;         // a native asked to suspend
	SQInteger m_iSuspendTarget = -1; // where the wake-up value goes
	int m_iRaiseError = 0;           // depth of calls that report errors to the handler
	bool m_bErrorReported = false;   // the handler saw the error within the innermost call
	SQInteger m_iCallEntry = 0;      // first frame of the innermost call; traps below it are the caller's
	bool m_bIsThread = false;
	SqVal m_ThreadFunc;
	SqVal m_SuspendValue;
	SQInteger m_iStepBudget = -1; // jumps and calls left, -1 unlimited

	SQVM(SQSharedState* ss, SQInteger capacity);
	~SQVM() override;
	void Traverse(void (*visit)(SQObject&, void*), void* user) override;
	void ClearRefs() override;

	// stack helpers for the API
	void Push(const SQObject& o)
	{
		m_pStack[m_iTop++] = o;
	}
	void Pop(SQInteger n = 1)
	{
		while (n-- > 0 && m_iTop > m_iStackBase)
			m_pStack[--m_iTop].Null();
	}
	bool EnsureStack(SQInteger n)
	{
		return HasStack(m_iTop + n);
	}
	// Whether slot n may be used: the slots are made as the stack first reaches them, so that a
	// machine that never recurses deeply never touches the memory of its whole stack.
	bool HasStack(SQInteger n)
	{
		return n < m_iCapacity || GrowStack(n);
	}
	bool GrowStack(SQInteger n);
	SqVal& At(SQInteger idx)
	{
		return m_pStack[idx >= 0 ? m_iStackBase + idx - 1 : m_iTop + idx];
	}
	SqVal& Top()
	{
		return m_pStack[m_iTop - 1];
	}

	// calls: function at absolute index fn, this and arguments after it; the result replaces fn
	bool Call(SQInteger fn, SQInteger nargs, bool bRaise);
	bool CallValue(const SQObject& fn, const SQObject* args, SQInteger nargs, SqVal& result, bool bRaise = false);
	bool Resume(SQGenerator* gen, SQInteger target);
	ESqExecResult Execute(SQInteger entryFrame);
	ESqExecResult Wakeup(bool bThrow);

	// errors
	bool Raise(const char* fmt, ...);
	bool RaiseValue(const SQObject& o);
	void CallErrorHandler();

	// object protocol (with metamethods)
	bool Get(const SQObject& obj, const SQObject& key, SqVal& out, bool bRaw = false, bool bRaiseMissing = true);
	bool Set(const SQObject& obj, const SQObject& key, const SQObject& val, bool bRaw = false,
	         bool bRaiseMissing = true);
	bool NewSlot(const SQObject& obj, const SQObject& key, const SQObject& val, bool bStatic);
	bool DeleteSlot(const SQObject& obj, const SQObject& key, SqVal& out, bool bRaw = false);
	bool Arith(int op, const SQObject& a, const SQObject& b, SqVal& out);
	bool Compare(const SQObject& a, const SQObject& b, SQInteger& res);
	bool IsEqual(const SQObject& a, const SQObject& b);
	bool ToString(const SQObject& o, SqVal& out);
	bool TypeOf(const SQObject& o, SqVal& out);
	bool Clone(const SQObject& o, SqVal& out);
	bool CreateClass(const SQObject* base, const SQObject* attrs, SqVal& out);
	bool CreateInstance(SQClass* c, SqVal& out);
	bool GetDelegateMeta(const SQObject& obj, int meta, SqVal& out);
	bool DefaultDelegateGet(const SQObject& obj, const SQObject& key, SqVal& out);
	SQTable* RootTable();
	SqVal MakeClosure(SQFunctionProto* proto, SqVal* base, SQClosure* parent, SqVal* defaults);
	void CloseOuters(SqVal* from);

	void CallDebugHook(SQInteger type, SQInteger line);
	// Only a function or null is taken as the script's hook; anything else leaves the hooks as they are.
	void SetDebugHook(const SqVal& hook, SQDEBUGHOOK native)
	{
		if (hook._type != OT_NULL && hook._type != OT_CLOSURE && hook._type != OT_NATIVECLOSURE)
			return;
		m_DebugHook = hook;
		m_pNativeHook = native;
		m_bHookOn = native || hook._type != OT_NULL;
	}
	bool StackInfos(SQInteger level, SQStackInfos& si);

  private:
	bool AdjustArguments(SQClosure* c, SqVal* b, SQInteger nargs);
	void BindVarargsAndEnv(SQClosure* c, SqVal* b, SQInteger nargs);
	// Every script call and return goes through these two: inlined into the interpreter loop.
	[[gnu::always_inline]] inline bool EnterClosure(SQClosure* c, SQInteger base, SQInteger nargs, SQInteger target,
	                                                bool bRoot);
	bool CallNative(SQNativeClosure* nc, SQInteger base, SQInteger nargs, SQInteger target);
	bool PrepareCall(SQInteger fn, SQInteger nargs, SQInteger target, bool& bEntered);
	[[gnu::always_inline]] inline void LeaveFrame();
	bool HandleException(SQInteger entryFrame);
	// How a call instruction goes on: in the frame it pushed, after the callee ran, or not at all.
	enum ECallStep
	{
		CALL_ENTERED,
		CALL_DONE,
		CALL_FAILED,
		CALL_SUSPENDED
	};
	[[gnu::always_inline]] inline ECallStep CallFromLoop(SQInteger fn, SQInteger nargs);
	ECallStep CallOtherFromLoop(SQInteger fn, SQInteger nargs);
	ECallStep TailCall(SQInteger fn, SQInteger nargs);
	// Member lookup of the loop: InPlace handles what needs no call, the others the rest.
	SQTable* ClosureRoot(SQClosure* cl);
	[[gnu::always_inline]] inline bool GetInPlace(const SqVal& obj, const SqVal& key, SqVal& dst);
	bool GetMember(const SqVal& obj, const SqVal& key, SqVal& dst);
	[[gnu::always_inline]] inline bool SetInPlace(const SqVal& obj, const SqVal& key, const SqVal& val);
	bool SetMember(const SqVal& obj, const SqVal& key, const SqVal& val);
	[[gnu::always_inline]] inline bool GetVarInPlace(const SqVal& self, const SqVal& key, SqVal& dst);
	bool GetVar(SQClosure* cl, const SqVal& self, const SqVal& key, SqVal& dst);
	[[gnu::always_inline]] inline bool SetVarInPlace(SQClosure* cl, const SqVal& self, const SqVal& key,
	                                                 const SqVal& val);
	bool SetVar(SQClosure* cl, const SqVal& self, const SqVal& key, const SqVal& val);
	bool ForeachStep(SqVal* base, SqInstr i, bool& bDone);
};

inline bool SqIsFalse(const SQObject& o)
{
	switch (o._type)
	{
	case OT_NULL:
		return true;
	case OT_INTEGER:
	case OT_BOOL:
		return o._unVal.nInteger == 0;
	case OT_FLOAT:
		return o._unVal.fFloat == 0.0f;
	default:
		return false;
	}
}
void SqFormatValue(const SQObject& o, std::string& out); // primitive formatting (no metamethods)
// How error texts show a value: strings and numbers as themselves, anything else by its type name.
std::string SqDescribeValue(const SQObject& o);
// Whether a class that already has instances still takes this member: methods and static members.
inline bool SqClassTakesAfterLock(const SQObject& val, bool bStatic)
{
	return bStatic || val._type == OT_CLOSURE || val._type == OT_NATIVECLOSURE;
}
void SqRegisterBaseLib(SQVM* v);
void SqInitDefaultDelegates(SQVM* v);
SQNativeClosure* SqNewNative(SQSharedState* ss, SQFUNCTION f, const char* name, SQInteger nparams,
                             const char* typemask);
bool SqCompileTypeMask(const char* mask, std::vector<SQInteger>& out);
