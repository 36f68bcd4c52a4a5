// The state of one function while it is compiled: its prototype, registers, locals and loops, and
// the code, constants and line information emitted into it. The parser decides what to emit.
#pragma once

#include "SqObjects.h"

#include <string>
#include <vector>

// A compile error on its way out of the parser and the function states it has open.
struct SqCompileFailure
{
	std::string m_strText;
};

struct SqLocal
{
	std::string m_strName;
	int m_iReg;
	int m_iStartPc;
	bool m_bCaptured = false;
};

struct SqLoop
{
	std::vector<int> m_Breaks;
	std::vector<int> m_Continues;
	size_t m_uLocals; // locals alive when the loop started
	int m_iTraps;
	bool m_bSwitch;
};

// Instructions cut from a function to be emitted again later (a for loop's increment).
struct SqCodeSpan
{
	std::vector<SqInstr> m_Code;
	std::vector<int> m_Lines;
};

class CSqFuncState
{
  public:
	// riLine is the parser's line of the latest token read: each instruction is put on it.
	CSqFuncState(SQSharedState* pShared, CSqFuncState* pParent, const std::string& strName,
	             const std::string& strSource, SQInteger iLine, const SQInteger& riLine);
	// Ends the scope of the locals still open and marks the prototype a generator if it yields.
	void Close();

	// ---- registers, locals and free variables
	int AllocReg();
	int AddLocal(const std::string& strName);
	int LocalsTop() const;
	bool FindLocal(const std::string& strName, int& iReg, size_t& uIndex) const;
	// Index of a free variable, taken from the enclosing functions on first use, or -1.
	int FindOuter(const std::string& strName);
	// Closes the scope of the locals above the first n: their captured ones, their debug entries.
	void LeaveScope(size_t n);
	// Closes captured locals above the first n before a jump out of their scope.
	void CloseForJump(size_t n);

	// ---- loops (and switches, which take break)
	void BeginLoop(bool bSwitch = false);
	void EndLoop(int iContinueTarget, int iBreakTarget);

	// ---- code
	int Emit(int op, int a, int b, int c, int flags = 0);
	int Here() const;
	SqInstr& At(int pc);
	void PatchTo(int pc, int iTarget);
	void Patch(int pc);
	void JumpBack(int iTarget);
	SqCodeSpan CutFrom(int pc);
	void Paste(const SqCodeSpan& span);
	int Constant(const SqVal& v);
	int StringConstant(const std::string& s);
	void LoadConst(int reg, const SqVal& v);
	// Index of a nested function's prototype.
	int AddFunction(const SqVal& proto);
	bool Retarget(int reg, int iTarget);
	// A line marker for the debug hook; whether one was made.
	bool LineMark(SQInteger iLine, bool bForce);
	// The return at the end of the function's code, on its closing line.
	void EndReturn(SQInteger iLine, bool bDebug);

	CSqFuncState* m_pParent;
	SQFunctionProto* m_pProto;
	SqVal m_ProtoVal;
	std::vector<SqLocal> m_Locals;
	std::vector<SqLoop> m_Loops;
	int m_iFreeReg = 0;
	int m_iTraps = 0;
	int m_iYieldingMark = -1; // position of a do's marker, which its body's first marker replaces
	bool m_bHasYield = false;

  private:
	void EndLocal(const SqLocal& l);

	SQSharedState* m_pShared;
	const SQInteger& m_riLine;
	int m_iLastTarget = -1; // the latest position a jump was patched to land on
	int m_iLineMark = 0;    // line of the latest line marker (debug information)
};
