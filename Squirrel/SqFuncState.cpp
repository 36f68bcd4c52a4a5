#include "SqFuncState.h"

#include "SqCompileError.h"
#include "SqOpcodes.h"
#include "SqVM.h"

#include <cstdint>

namespace
{
const int MAX_REGS = 0xFF00;

[[noreturn]] void Fail(ESqCompileError eError)
{
	throw SqCompileFailure{SqCompileErrorText(eError)};
}
} // namespace

CSqFuncState::CSqFuncState(SQSharedState* pShared, CSqFuncState* pParent, const std::string& strName,
                           const std::string& strSource, SQInteger iLine, const SQInteger& riLine)
    : m_pParent(pParent), m_pProto(new SQFunctionProto()), m_ProtoVal(m_pProto), m_pShared(pShared), m_riLine(riLine)
{
	m_pProto->m_pShared = pShared;
	if (!strName.empty()) // an anonymous function's name is null
		m_pProto->m_Name = SqMakeString(pShared, strName);
	m_pProto->m_Source = SqMakeString(pShared, strSource);
	m_pProto->m_iLine = iLine;
}

void CSqFuncState::Close()
{
	// Latest first, as scopes close: the debug interface lists locals in this order.
	for (auto it = m_Locals.rbegin(); it != m_Locals.rend(); ++it)
		EndLocal(*it);
	m_pProto->m_bGenerator = m_bHasYield;
}

void CSqFuncState::EndLocal(const SqLocal& l)
{
	// the compiler's own registers stay out of the debug interface, except a foreach's
	// unnamed key and iterator, which scripts have always seen as @INDEX@ and @ITERATOR@
	if (l.m_strName[0] == '@' && l.m_strName != "@INDEX@" && l.m_strName != "@ITERATOR@")
		return;
	SqLocalInfo info;
	info.m_Name = SqMakeString(m_pShared, l.m_strName);
	info.m_iReg = l.m_iReg;
	info.m_iStartPc = l.m_iStartPc;
	info.m_iEndPc = (SQInteger)m_pProto->m_Code.size();
	m_pProto->m_Locals.push_back(info);
}

// ---- registers, locals and free variables

int CSqFuncState::AllocReg()
{
	int r = m_iFreeReg++;
	if (m_iFreeReg >= MAX_REGS)
		Fail(ESqCompileError::TOO_MANY_LOCALS);
	if (m_iFreeReg > m_pProto->m_iStackSize)
		m_pProto->m_iStackSize = m_iFreeReg;
	return r;
}

int CSqFuncState::AddLocal(const std::string& strName)
{
	int r = AllocReg();
	m_Locals.push_back({strName, r, (int)m_pProto->m_Code.size(), false});
	return r;
}

int CSqFuncState::LocalsTop() const
{
	return m_Locals.empty() ? 0 : m_Locals.back().m_iReg + 1;
}

bool CSqFuncState::FindLocal(const std::string& strName, int& iReg, size_t& uIndex) const
{
	for (size_t i = m_Locals.size(); i-- > 0;)
		if (m_Locals[i].m_strName == strName)
		{
			iReg = m_Locals[i].m_iReg;
			uIndex = i;
			return true;
		}
	return false;
}

int CSqFuncState::FindOuter(const std::string& strName)
{
	auto& outers = m_pProto->m_Outers;
	for (size_t i = 0; i < outers.size(); i++)
		if (std::string(outers[i].m_Name.Str()->m_szData) == strName)
			return (int)i;
	if (!m_pParent)
		return -1;
	int reg;
	size_t idx;
	SqOuterInfo info;
	info.m_Name = SqMakeString(m_pShared, strName);
	if (m_pParent->FindLocal(strName, reg, idx))
	{
		m_pParent->m_Locals[idx].m_bCaptured = true;
		info.m_bFromLocal = true;
		info.m_iIndex = reg;
	}
	else
	{
		int o = m_pParent->FindOuter(strName);
		if (o < 0)
			return -1;
		info.m_bFromLocal = false;
		info.m_iIndex = o;
	}
	outers.push_back(info);
	return (int)outers.size() - 1;
}

void CSqFuncState::LeaveScope(size_t n)
{
	bool bCaptured = false;
	int first = -1;
	for (size_t i = n; i < m_Locals.size(); i++)
	{
		if (m_Locals[i].m_bCaptured)
			bCaptured = true;
		if (first < 0)
			first = m_Locals[i].m_iReg;
	}
	if (bCaptured)
		Emit(OP_CLOSE, first, 0, 0);
	while (m_Locals.size() > n)
	{
		EndLocal(m_Locals.back());
		m_Locals.pop_back();
	}
	m_iFreeReg = LocalsTop();
}

void CSqFuncState::CloseForJump(size_t n)
{
	for (size_t i = n; i < m_Locals.size(); i++)
		if (m_Locals[i].m_bCaptured)
		{
			Emit(OP_CLOSE, m_Locals[n].m_iReg, 0, 0);
			return;
		}
}

// ---- loops

void CSqFuncState::BeginLoop(bool bSwitch)
{
	m_Loops.push_back({{}, {}, m_Locals.size(), m_iTraps, bSwitch});
}

void CSqFuncState::EndLoop(int iContinueTarget, int iBreakTarget)
{
	SqLoop l = m_Loops.back();
	m_Loops.pop_back();
	for (int pc : l.m_Continues)
		PatchTo(pc, iContinueTarget);
	for (int pc : l.m_Breaks)
		PatchTo(pc, iBreakTarget);
}

// ---- code

int CSqFuncState::Emit(int op, int a, int b, int c, int flags)
{
	SqInstr i;
	i.m_uOp = (uint8_t)op;
	i.m_uFlags = (uint8_t)flags;
	i.m_uA = (uint16_t)a;
	i.m_uB = (uint16_t)b;
	i.m_uC = (uint16_t)c;
	m_pProto->m_Code.push_back(i);
	m_pProto->m_Lines.push_back((int)m_riLine);
	return (int)m_pProto->m_Code.size() - 1;
}

int CSqFuncState::Here() const
{
	return (int)m_pProto->m_Code.size();
}

SqInstr& CSqFuncState::At(int pc)
{
	return m_pProto->m_Code[(size_t)pc];
}

void CSqFuncState::PatchTo(int pc, int iTarget)
{
	At(pc).SetSBx(iTarget - (pc + 1));
	m_iLastTarget = iTarget;
}

void CSqFuncState::Patch(int pc)
{
	PatchTo(pc, Here());
}

void CSqFuncState::JumpBack(int iTarget)
{
	PatchTo(Emit(OP_JMP, 0, 0, 0), iTarget);
}

SqCodeSpan CSqFuncState::CutFrom(int pc)
{
	auto& code = m_pProto->m_Code;
	auto& lines = m_pProto->m_Lines;
	SqCodeSpan span{{code.begin() + pc, code.end()}, {lines.begin() + pc, lines.end()}};
	code.resize((size_t)pc);
	lines.resize((size_t)pc);
	return span;
}

void CSqFuncState::Paste(const SqCodeSpan& span)
{
	m_pProto->m_Code.insert(m_pProto->m_Code.end(), span.m_Code.begin(), span.m_Code.end());
	m_pProto->m_Lines.insert(m_pProto->m_Lines.end(), span.m_Lines.begin(), span.m_Lines.end());
}

int CSqFuncState::Constant(const SqVal& v)
{
	auto& k = m_pProto->m_Constants;
	for (size_t i = 0; i < k.size(); i++)
		if (k[i]._type == v._type && SqRawEqual(k[i], v))
			return (int)i;
	if (k.size() >= 0xFFFF)
		Fail(ESqCompileError::TOO_MANY_CONSTANTS);
	k.push_back(v);
	return (int)k.size() - 1;
}

int CSqFuncState::StringConstant(const std::string& s)
{
	return Constant(SqMakeString(m_pShared, s));
}

int CSqFuncState::AddFunction(const SqVal& proto)
{
	m_pProto->m_Functions.push_back(proto);
	return (int)m_pProto->m_Functions.size() - 1;
}

void CSqFuncState::LoadConst(int reg, const SqVal& v)
{
	if (v._type == OT_NULL)
		Emit(OP_LOADNULL, reg, 1, 0);
	else if (v._type == OT_BOOL)
		Emit(OP_LOADBOOL, reg, v._unVal.nInteger ? 1 : 0, 0);
	else if (v._type == OT_INTEGER && v._unVal.nInteger >= INT32_MIN && v._unVal.nInteger <= INT32_MAX)
		At(Emit(OP_LOADINT, reg, 0, 0)).SetSBx((int32_t)v._unVal.nInteger);
	else
		Emit(OP_LOADK, reg, Constant(v), 0);
}

// A value that the last instruction has just written to a temporary is written to iTarget by
// that instruction instead of being moved there; not when a jump lands after it, since the
// temporary may then come from elsewhere, nor for a local variable's register.
bool CSqFuncState::Retarget(int reg, int iTarget)
{
	auto& code = m_pProto->m_Code;
	if (code.empty() || m_iLastTarget == Here() || reg < LocalsTop())
		return false;
	SqInstr& last = code.back();
	if (last.m_uA != reg)
		return false;
	const SqOpcodeInfo& info = SqOpInfo(last.m_uOp);
	if (!(info.m_uFlags & OPF_RETARGET) || (info.m_eA == OPND_REGS_B && last.m_uB != 1))
		return false;
	last.m_uA = (uint16_t)iTarget;
	return true;
}

// With debug information every statement that starts a new line is marked for the debug hook,
// but a block only when it is empty, and a do's marker gives way to its body's first one (which
// then marks the first pass only). The end of a function is marked even on the same line.
bool CSqFuncState::LineMark(SQInteger iLine, bool bForce)
{
	int yielding = m_iYieldingMark;
	m_iYieldingMark = -1;
	if (!bForce && iLine == m_iLineMark)
		return false;
	if (!bForce && yielding >= 0 && yielding == Here() - 1)
		m_pProto->m_Code.back().m_uB = (uint16_t)iLine;
	else
		Emit(OP_LINE, 0, (int)iLine, 0);
	m_pProto->m_Lines.back() = (int)iLine;
	m_iLineMark = (int)iLine;
	return true;
}

void CSqFuncState::EndReturn(SQInteger iLine, bool bDebug)
{
	if (bDebug)
		LineMark(iLine, true);
	Emit(OP_RETURN, 0, 0, 0, 0);
	if (bDebug)
		m_pProto->m_Lines.back() = (int)iLine;
}
