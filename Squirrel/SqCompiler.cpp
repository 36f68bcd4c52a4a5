// The parser: reads Squirrel source and has the state of each function it opens (SqFuncState.h)
// emit the code, so that parsing and emitting stay apart.
#include "SqCompiler.h"

#include "SqFuncState.h"
#include "SqLexer.h"
#include "SqOpcodes.h"
#include "SqVM.h"

#include <cstdint>
#include <memory>

namespace
{
const int NO_REG = 0xFFFF;
// Statements and expressions nest by recursion: 1000 levels (a parenthesis takes two) stay within
// a 1 MB stack and take any script the stock interpreter takes, which has no limit.
const int MAX_NESTING = 1000;

enum EExpKind
{
	E_VALUE, // value in register m_iReg
	E_LOCAL, // local variable in register m_iReg
	E_OUTER, // free variable m_iReg
	E_FIELD, // m_iReg[m_iKey] (m_bKeyConst: m_iKey is a constant index)
	E_VAR,   // non-local name K[m_iKey]
	E_CONST, // compile-time constant m_Const
};

// Binary operators by how tightly they bind (1 the loosest); && and || are jumps past the right
// operand, the others one instruction.
struct SqBinaryOp
{
	int m_iToken;
	int m_iPrec;
	int m_iOp;
};
// clang-format off
constexpr SqBinaryOp BINARY_OPS[] = {
    {TK_OR, 1, OP_JNZ},
    {TK_AND, 2, OP_JZ}, {TK_IN, 2, OP_IN},
    {'|', 3, OP_BOR},
    {'^', 4, OP_BXOR},
    {'&', 5, OP_BAND},
    {TK_EQ, 6, OP_EQ}, {TK_NE, 6, OP_NE}, {TK_CMP3, 6, OP_CMP3},
    {'<', 7, OP_LT}, {'>', 7, OP_GT}, {TK_LE, 7, OP_LE}, {TK_GE, 7, OP_GE}, {TK_INSTANCEOF, 7, OP_INSTANCEOF},
    {TK_SHL, 8, OP_SHL}, {TK_SHR, 8, OP_SHR}, {TK_USHR, 8, OP_USHR},
    {'+', 9, OP_ADD}, {'-', 9, OP_SUB},
    {'*', 10, OP_MUL}, {'/', 10, OP_DIV}, {'%', 10, OP_MOD},
};
// clang-format on
const int TOKEN_LIMIT = TK___FILE__ + 1;

// The row of each token, found without a search (row 0 stands for "no binary operator").
struct SqBinaryOpIndex
{
	SqBinaryOp m_Rows[TOKEN_LIMIT] = {};
	constexpr SqBinaryOpIndex()
	{
		for (const SqBinaryOp& op : BINARY_OPS)
			m_Rows[op.m_iToken] = op;
	}
};
constexpr SqBinaryOpIndex BINARY_OP_INDEX;

const SqBinaryOp& BinaryOpOf(int iToken)
{
	return BINARY_OP_INDEX.m_Rows[iToken];
}

struct SqExp
{
	EExpKind m_eKind = E_VALUE;
	int m_iReg = 0;
	int m_iKey = 0;
	bool m_bKeyConst = false;
	bool m_bBase = false;      // the value is `base` itself
	bool m_bBaseField = false; // base.x or base[x]: readable and callable, never a target
	bool m_bPostfix = false;   // x.y++ or g++: a value that is neither assigned nor deleted
	int m_iReadReg = -1;       // E_OUTER after a postfix ++/--: its old value, read from here
	SqVal m_Const;
};

class CSqCompiler
{
  public:
	CSqCompiler(SQVM* v, SQLEXREADFUNC read, SQUserPointer user, const SQChar* source, bool debug)
	    : m_pShared(v->m_pShared), m_Lexer(read, user), m_strSource(source ? source : ""), m_bDebug(debug)
	{
	}

	bool Compile(SqVal& out, std::string& error, SQInteger& line, SQInteger& column)
	{
		try
		{
			CSqFuncState fs(m_pShared, nullptr, "main", m_strSource, m_iTokenLine, m_iLastLine);
			m_pFs = &fs;
			fs.m_pProto->m_bVarargs = true;
			fs.m_pProto->m_ParamNames.push_back(SqMakeString(m_pShared, "this"));
			m_pFs->AddLocal("this");
			m_pFs->AddLocal("vargv");
			Next();
			while (m_Lexer.m_iToken != TK_EOF)
				ListedStatement();
			m_pFs->EndReturn(m_iTokenLine, m_bDebug);
			CloseFunction();
			out = fs.m_ProtoVal;
			return true;
		}
		catch (SqCompileFailure& failure)
		{
			error = std::move(failure.m_strText);
			line = m_Lexer.m_iLine;
			column = m_Lexer.ErrorColumn();
			m_pFs = nullptr; // the function states unwound with the exception
			return false;
		}
	}

  private:
	// ---- errors and tokens
	[[noreturn]] void Fail(std::string strText)
	{
		throw SqCompileFailure{std::move(strText)};
	}
	[[noreturn]] void Error(ESqCompileError eError)
	{
		Fail(SqCompileErrorText(eError));
	}
	[[noreturn]] void ErrorExpected(int tok)
	{
		Fail(SqExpectedText(CSqLexer::TokenText(tok)));
	}
	void Next()
	{
		m_iLastLine = m_iTokenLine;
		if (!m_Lexer.Lex())
			Error(m_Lexer.m_eError);
		m_iTokenLine = m_Lexer.m_iLine;
	}
	int Tok() const
	{
		return m_Lexer.m_iToken;
	}
	void Expect(int tok)
	{
		if (Tok() != tok)
			ErrorExpected(tok);
		Next();
	}
	std::string ExpectIdentifier()
	{
		if (Tok() != TK_IDENTIFIER)
			ErrorExpected(TK_IDENTIFIER);
		std::string s = m_Lexer.m_strValue;
		Next();
		return s;
	}
	bool Accept(int tok)
	{
		if (Tok() != tok)
			return false;
		Next();
		return true;
	}
	void OptionalSemicolon()
	{
		if (Tok() == ';')
		{
			Next();
			return;
		}
		if (Tok() == '}' || Tok() == TK_EOF || m_Lexer.NewlineBefore())
			return;
		Error(ESqCompileError::STATEMENT_END_EXPECTED);
	}

	// ---- function state
	void CloseFunction()
	{
		m_pFs->Close();
		m_pFs = m_pFs->m_pParent;
	}

	// ---- expressions to registers

	// An outer incremented by a postfix ++/-- reads as its old value, and is assigned as itself.
	static void TakeReadValue(SqExp& e)
	{
		if (e.m_iReadReg < 0)
			return;
		e.m_eKind = E_VALUE;
		e.m_iReg = e.m_iReadReg;
		e.m_iReadReg = -1;
	}
	void ToRegAt(SqExp& e, int target)
	{
		TakeReadValue(e);
		switch (e.m_eKind)
		{
		case E_VALUE:
		case E_LOCAL:
			if (e.m_iReg != target && (e.m_eKind != E_VALUE || !m_pFs->Retarget(e.m_iReg, target)))
				m_pFs->Emit(OP_MOVE, target, e.m_iReg, 0);
			break;
		case E_OUTER:
			m_pFs->Emit(OP_GETOUTER, target, e.m_iReg, 0);
			break;
		case E_FIELD:
			if (e.m_bKeyConst)
				m_pFs->Emit(OP_GETK, target, e.m_iReg, e.m_iKey);
			else
				m_pFs->Emit(OP_GET, target, e.m_iReg, e.m_iKey);
			break;
		case E_VAR:
			m_pFs->Emit(OP_GETVAR, target, e.m_iKey, 0);
			break;
		case E_CONST:
			m_pFs->LoadConst(target, e.m_Const);
			break;
		}
		e.m_eKind = E_VALUE;
		e.m_iReg = target;
		e.m_bBase = false;
	}
	int ToReg(SqExp& e)
	{
		TakeReadValue(e);
		if (e.m_eKind == E_VALUE || e.m_eKind == E_LOCAL)
			return e.m_iReg;
		int r = m_pFs->AllocReg();
		ToRegAt(e, r);
		return r;
	}
	// Value in a fresh register at the current top (needed for call frames).
	int ToNewReg(SqExp& e)
	{
		int r = m_pFs->AllocReg();
		ToRegAt(e, r);
		return r;
	}

	// ---- expression parsing
	void Expression(SqExp& e) // with the comma operator
	{
		AssignExp(e);
		while (Tok() == ',')
		{
			Next();
			int save = m_pFs->m_iFreeReg;
			ToReg(e);
			m_pFs->m_iFreeReg = save;
			e = SqExp();
			AssignExp(e);
		}
	}
	int ExpressionToReg()
	{
		SqExp e;
		Expression(e);
		return ToReg(e);
	}
	int AssignExpToReg()
	{
		SqExp e;
		AssignExp(e);
		return ToReg(e);
	}

	struct NestGuard
	{
		CSqCompiler* c;
		NestGuard(CSqCompiler* p) : c(p)
		{
			if (++c->m_iNesting > MAX_NESTING)
				c->Error(ESqCompileError::NESTED_TOO_DEEPLY);
		}
		~NestGuard()
		{
			c->m_iNesting--;
		}
	};

	void StoreTo(SqExp& target, int valReg)
	{
		switch (target.m_eKind)
		{
		case E_LOCAL:
			if (target.m_iReg != valReg)
				m_pFs->Emit(OP_MOVE, target.m_iReg, valReg, 0);
			break;
		case E_OUTER:
			m_pFs->Emit(OP_SETOUTER, target.m_iReg, valReg, 0);
			break;
		case E_FIELD:
			if (target.m_bKeyConst)
				m_pFs->Emit(OP_SETK, target.m_iReg, target.m_iKey, valReg);
			else
				m_pFs->Emit(OP_SET, target.m_iReg, target.m_iKey, valReg);
			break;
		case E_VAR:
			m_pFs->Emit(OP_SETVAR, target.m_iKey, valReg, 0);
			break;
		default:
			Error(ESqCompileError::ASSIGN_INVALID);
		}
	}
	int KeyReg(SqExp& target)
	{
		if (!target.m_bKeyConst)
			return target.m_iKey;
		int r = m_pFs->AllocReg();
		m_pFs->Emit(OP_LOADK, r, target.m_iKey, 0);
		return r;
	}

	void AssignExp(SqExp& e)
	{
		NestGuard guard(this);
		TernaryExp(e);
		int op = Tok();
		switch (op)
		{
		case '=':
		case TK_NEWSLOT:
		case TK_PLUSEQ:
		case TK_MINUSEQ:
		case TK_MULEQ:
		case TK_DIVEQ:
		case TK_MODEQ:
			break;
		default:
			return;
		}
		if (e.m_bBase)
			Error(ESqCompileError::BASE_ASSIGNED);
		if (e.m_eKind == E_VALUE || e.m_eKind == E_CONST || e.m_bBaseField)
			Error(ESqCompileError::ASSIGN_INVALID);
		Next();
		e.m_iReadReg = -1; // e becomes the assignment's value, an outer target is read afresh
		SqExp target = e;
		if (op == TK_NEWSLOT)
		{
			int val = AssignExpToReg();
			if (target.m_eKind == E_LOCAL || target.m_eKind == E_OUTER)
				Error(ESqCompileError::LOCAL_NEWSLOT);
			if (target.m_eKind == E_VAR)
			{
				int k = m_pFs->AllocReg();
				m_pFs->Emit(OP_LOADK, k, target.m_iKey, 0);
				m_pFs->Emit(OP_NEWSLOT, 0, k, val);
			}
			else
				m_pFs->Emit(OP_NEWSLOT, target.m_iReg, KeyReg(target), val);
			e.m_eKind = E_VALUE;
			e.m_iReg = val;
			return;
		}
		if (op == '=')
		{
			int val;
			if (target.m_eKind == E_LOCAL)
			{
				SqExp rhs;
				AssignExp(rhs);
				val = target.m_iReg;
				ToRegAt(rhs, val);
			}
			else
			{
				val = AssignExpToReg();
				StoreTo(target, val);
			}
			e.m_eKind = E_VALUE;
			e.m_iReg = val;
			return;
		}
		// compound assignment: read, operate, write back
		SqExp cur = target;
		int curReg = target.m_eKind == E_LOCAL ? target.m_iReg : ToNewReg(cur);
		int rhs = AssignExpToReg();
		int arith = op == TK_PLUSEQ    ? OP_ADD
		            : op == TK_MINUSEQ ? OP_SUB
		            : op == TK_MULEQ   ? OP_MUL
		            : op == TK_DIVEQ   ? OP_DIV
		                               : OP_MOD;
		int res = target.m_eKind == E_LOCAL ? target.m_iReg : m_pFs->AllocReg();
		m_pFs->Emit(arith, res, curReg, rhs);
		if (target.m_eKind != E_LOCAL)
			StoreTo(target, res);
		e.m_eKind = E_VALUE;
		e.m_iReg = res;
	}

	void TernaryExp(SqExp& e)
	{
		BinaryExp(e, 1);
		if (Tok() != '?')
			return;
		Next();
		int save = m_pFs->m_iFreeReg;
		int cond = ToReg(e);
		m_pFs->m_iFreeReg = save;
		int res = m_pFs->AllocReg();
		int jz = m_pFs->Emit(OP_JZ, cond, 0, 0);
		SqExp a;
		AssignExp(a);
		ToRegAt(a, res);
		m_pFs->m_iFreeReg = res + 1;
		int jend = m_pFs->Emit(OP_JMP, 0, 0, 0);
		m_pFs->Patch(jz);
		Expect(':');
		SqExp b;
		AssignExp(b);
		ToRegAt(b, res);
		m_pFs->m_iFreeReg = res + 1;
		m_pFs->Patch(jend);
		e = SqExp();
		e.m_iReg = res;
	}

	// Operands joined by binary operators that bind at least as tightly as iMinPrec; the right
	// operand of each takes only tighter ones, so operators of one level group to the left.
	void BinaryExp(SqExp& e, int iMinPrec)
	{
		PrefixedExp(e);
		for (;;)
		{
			const SqBinaryOp& op = BinaryOpOf(Tok());
			if (op.m_iPrec == 0 || op.m_iPrec < iMinPrec)
				return;
			Next();
			if (op.m_iOp == OP_JZ || op.m_iOp == OP_JNZ)
				ShortCircuitTail(e, op.m_iOp, op.m_iPrec + 1);
			else
				BinaryTail(e, op.m_iOp, op.m_iPrec + 1);
		}
	}
	// a && b, a || b: the result register holds a, and b only when the jump falls through.
	void ShortCircuitTail(SqExp& e, int iJump, int iRightPrec)
	{
		int save = m_pFs->m_iFreeReg;
		int res = e.m_eKind == E_VALUE && e.m_iReg == save - 1 ? e.m_iReg : m_pFs->AllocReg();
		ToRegAt(e, res);
		m_pFs->m_iFreeReg = res + 1;
		int j = m_pFs->Emit(iJump, res, 0, 0);
		SqExp r;
		BinaryExp(r, iRightPrec);
		ToRegAt(r, res);
		m_pFs->m_iFreeReg = res + 1;
		m_pFs->Patch(j);
		e = SqExp();
		e.m_iReg = res;
	}
	// Left operand in e; parses the right one and emits op.
	void BinaryTail(SqExp& e, int op, int iRightPrec)
	{
		int save = m_pFs->m_iFreeReg;
		int l = ToReg(e);
		SqExp r;
		BinaryExp(r, iRightPrec);
		if ((op == OP_ADD || op == OP_SUB) && r.m_eKind == E_CONST && r.m_Const._type == OT_INTEGER &&
		    r.m_Const._unVal.nInteger > INT16_MIN && r.m_Const._unVal.nInteger <= INT16_MAX &&
		    (op == OP_ADD || r.m_Const._unVal.nInteger != 0))
		{
			// x + k and x - k in one instruction; flag 1 keeps a subtraction's own meaning for
			// operands that are not numbers (and -0.0 - 0 stays -0.0, hence no k of 0)
			SQInteger k = r.m_Const._unVal.nInteger;
			m_pFs->m_iFreeReg = save;
			int res = m_pFs->AllocReg();
			m_pFs->Emit(OP_ADDI, res, l, (uint16_t)(int16_t)(op == OP_ADD ? k : -k), op == OP_SUB ? 1 : 0);
			e = SqExp();
			e.m_iReg = res;
			return;
		}
		int rr = ToReg(r);
		m_pFs->m_iFreeReg = save;
		int res = m_pFs->AllocReg();
		m_pFs->Emit(op, res, l, rr);
		e = SqExp();
		e.m_iReg = res;
	}
	void UnaryOp(SqExp& e, int op)
	{
		NestGuard guard(this);
		Next();
		int save = m_pFs->m_iFreeReg;
		SqExp operand;
		PrefixedExp(operand);
		if (operand.m_eKind == E_CONST && op == OP_NEG)
		{
			if (operand.m_Const._type == OT_INTEGER)
			{
				e = SqExp();
				e.m_eKind = E_CONST;
				e.m_Const = SqVal::Int((SQInteger)(0 - (SQUnsignedInteger)operand.m_Const._unVal.nInteger));
				return;
			}
			if (operand.m_Const._type == OT_FLOAT)
			{
				e = SqExp();
				e.m_eKind = E_CONST;
				e.m_Const = SqVal::Float(-operand.m_Const._unVal.fFloat);
				return;
			}
		}
		int r = ToReg(operand);
		m_pFs->m_iFreeReg = save;
		int res = m_pFs->AllocReg();
		m_pFs->Emit(op, res, r, 0);
		e = SqExp();
		e.m_iReg = res;
	}

	// The result of a postfix ++/-- is the old value; of a local, a copy that stays assignable
	// like the local itself (`a++ = 5` stores into the copy), of an outer, the outer.
	void IncDec(SqExp& target, int delta, bool bPrefix, SqExp& e)
	{
		if (target.m_eKind == E_VALUE || target.m_eKind == E_CONST || target.m_bBaseField)
			Error(ESqCompileError::INCDEC_INVALID);
		target.m_iReadReg = -1;
		if (target.m_eKind == E_LOCAL)
		{
			int res = target.m_iReg;
			e = SqExp();
			if (bPrefix)
				e.m_iReg = res;
			else
			{
				e.m_eKind = E_LOCAL;
				e.m_iReg = m_pFs->AllocReg();
				m_pFs->Emit(OP_MOVE, e.m_iReg, res, 0);
			}
			m_pFs->Emit(OP_ADDI, res, res, (uint16_t)(int16_t)delta);
			return;
		}
		SqExp cur = target;
		int curReg = ToNewReg(cur);
		int res = m_pFs->AllocReg();
		m_pFs->Emit(OP_ADDI, res, curReg, (uint16_t)(int16_t)delta);
		StoreTo(target, res);
		if (!bPrefix && target.m_eKind == E_OUTER)
		{
			e = target;
			e.m_iReadReg = curReg;
			return;
		}
		e = SqExp();
		e.m_iReg = bPrefix ? res : curReg;
		e.m_bPostfix = !bPrefix;
	}

	void PrefixedExp(SqExp& e)
	{
		NestGuard guard(this);
		switch (Tok())
		{
		case '-':
			UnaryOp(e, OP_NEG);
			return;
		case '!':
			UnaryOp(e, OP_NOT);
			return;
		case '~':
			UnaryOp(e, OP_BNOT);
			return;
		case TK_TYPEOF:
			UnaryOp(e, OP_TYPEOF);
			return;
		case TK_CLONE:
			UnaryOp(e, OP_CLONE);
			return;
		case TK_RESUME:
			UnaryOp(e, OP_RESUME);
			return;
		case TK_INC:
		case TK_DEC: {
			int delta = Tok() == TK_INC ? 1 : -1;
			Next();
			SqExp target;
			PrefixedExp(target);
			IncDec(target, delta, true, e);
			return;
		}
		case TK_DELETE: {
			Next();
			SqExp target;
			PrefixedExp(target);
			if (target.m_eKind == E_VAR)
			{
				int k = m_pFs->AllocReg();
				m_pFs->Emit(OP_LOADK, k, target.m_iKey, 0);
				int res = m_pFs->AllocReg();
				m_pFs->Emit(OP_DELETE, res, 0, k);
				e = SqExp();
				e.m_iReg = res;
				return;
			}
			if (target.m_eKind == E_LOCAL || target.m_eKind == E_OUTER)
				Error(ESqCompileError::DELETE_LOCAL);
			if (target.m_bPostfix)
				Error(ESqCompileError::INCDEC_INVALID);
			if (target.m_eKind != E_FIELD || target.m_bBaseField)
				Error(ESqCompileError::DELETE_INVALID);
			int k = KeyReg(target);
			int res = m_pFs->AllocReg();
			m_pFs->Emit(OP_DELETE, res, target.m_iReg, k);
			e = SqExp();
			e.m_iReg = res;
			return;
		}
		default:
			break;
		}
		PostfixExp(e);
	}

	void PostfixExp(SqExp& e)
	{
		PrimaryExp(e);
		for (;;)
		{
			switch (Tok())
			{
			case '.': {
				Next();
				std::string name = ExpectIdentifierOrConstructor();
				if (e.m_eKind == E_CONST && e.m_Const._type == OT_TABLE)
				{
					SqVal v;
					if (e.m_Const.Table()->Get(SqMakeString(m_pShared, name), v))
					{
						e.m_Const = v;
						continue;
					}
				}
				bool bBase = e.m_bBase;
				int obj = ToReg(e);
				e = SqExp();
				e.m_eKind = E_FIELD;
				e.m_iReg = obj;
				e.m_iKey = m_pFs->StringConstant(name);
				e.m_bKeyConst = true;
				e.m_bBaseField = bBase;
				m_bLastWasBase = bBase;
				continue;
			}
			case '[': {
				// an index may not start a line: it would read as a new statement or a table slot
				if (m_Lexer.NewlineBefore())
					Error(ESqCompileError::INDEX_AFTER_NEWLINE);
				Next();
				bool bBase = e.m_bBase;
				int obj = ToReg(e);
				int key = ExpressionToReg();
				Expect(']');
				e = SqExp();
				e.m_eKind = E_FIELD;
				e.m_iReg = obj;
				e.m_iKey = key;
				e.m_bBaseField = bBase;
				m_bLastWasBase = bBase;
				continue;
			}
			case '(': {
				if (m_Lexer.NewlineBefore() && false)
					return;
				Next();
				Call(e);
				continue;
			}
			case TK_INC:
			case TK_DEC: {
				if (m_Lexer.NewlineBefore())
					return;
				int delta = Tok() == TK_INC ? 1 : -1;
				Next();
				SqExp target = e;
				IncDec(target, delta, false, e);
				return;
			}
			default:
				return;
			}
		}
	}

	void Call(SqExp& callee)
	{
		int func, self;
		if (callee.m_eKind == E_FIELD && callee.m_bKeyConst && !m_bLastWasBase &&
		    callee.m_iReg == m_pFs->m_iFreeReg - 1 && callee.m_iReg >= m_pFs->LocalsTop())
		{
			// a method of a temporary: the function takes its register, so the temporary lives on
			// only as the call's this
			func = callee.m_iReg;
			self = m_pFs->AllocReg();
			m_pFs->Emit(OP_MOVE, self, func, 0);
			m_pFs->Emit(OP_GETK, func, self, callee.m_iKey);
		}
		else if (callee.m_eKind == E_FIELD)
		{
			bool bBase = m_bLastWasBase;
			func = m_pFs->AllocReg();
			self = m_pFs->AllocReg();
			if (callee.m_bKeyConst)
				m_pFs->Emit(OP_GETK, func, callee.m_iReg, callee.m_iKey);
			else
				m_pFs->Emit(OP_GET, func, callee.m_iReg, callee.m_iKey);
			m_pFs->Emit(OP_MOVE, self, bBase ? 0 : callee.m_iReg, 0);
		}
		else
		{
			TakeReadValue(callee);
			bool bTemp = callee.m_eKind == E_VALUE && callee.m_iReg == m_pFs->m_iFreeReg - 1 &&
			             callee.m_iReg >= m_pFs->LocalsTop();
			func = bTemp ? callee.m_iReg : ToNewReg(callee);
			self = m_pFs->AllocReg();
			m_pFs->Emit(OP_MOVE, self, 0, 0);
		}
		int nargs = 1;
		while (Tok() != ')')
		{
			// each argument is made in its own register, leaving no copy behind
			int r = m_pFs->m_iFreeReg;
			SqExp a;
			AssignExp(a);
			m_pFs->m_iFreeReg = r;
			m_pFs->AllocReg();
			ToRegAt(a, r);
			m_pFs->m_iFreeReg = r + 1;
			nargs++;
			// the comma between arguments may be left out: f(1 2) passes two
			if (Accept(',') && Tok() == ')')
				Error(ESqCompileError::ARGUMENT_EXPECTED);
		}
		Next();
		m_pFs->Emit(OP_CALL, func, nargs, 0);
		m_pFs->m_iFreeReg = func + 1;
		callee = SqExp();
		callee.m_iReg = func;
	}

	void Identifier(SqExp& e, const std::string& name)
	{
		int reg;
		size_t idx;
		e = SqExp();
		if (m_pFs->FindLocal(name, reg, idx))
		{
			e.m_eKind = E_LOCAL;
			e.m_iReg = reg;
			return;
		}
		int o = m_pFs->FindOuter(name);
		if (o >= 0)
		{
			e.m_eKind = E_OUTER;
			e.m_iReg = o;
			return;
		}
		SqVal c;
		if (m_pShared->m_ConstTable._type == OT_TABLE &&
		    m_pShared->m_ConstTable.Table()->Get(SqMakeString(m_pShared, name), c))
		{
			e.m_eKind = E_CONST;
			e.m_Const = c;
			return;
		}
		e.m_eKind = E_VAR;
		e.m_iKey = m_pFs->StringConstant(name);
	}

	void PrimaryExp(SqExp& e)
	{
		e = SqExp();
		switch (Tok())
		{
		case TK_STRING:
			e.m_eKind = E_CONST;
			e.m_Const = SqMakeString(m_pShared, m_Lexer.m_strValue);
			Next();
			return;
		case TK_INTEGER:
			e.m_eKind = E_CONST;
			e.m_Const = SqVal::Int(m_Lexer.m_iValue);
			Next();
			return;
		case TK_FLOAT:
			e.m_eKind = E_CONST;
			e.m_Const = SqVal::Float(m_Lexer.m_fValue);
			Next();
			return;
		case TK_TRUE:
		case TK_FALSE:
			e.m_eKind = E_CONST;
			e.m_Const = SqVal::Bool(Tok() == TK_TRUE);
			Next();
			return;
		case TK_NULL:
			e.m_eKind = E_CONST;
			Next();
			return;
		case TK___LINE__:
			e.m_eKind = E_CONST;
			e.m_Const = SqVal::Int(m_iTokenLine);
			Next();
			return;
		case TK___FILE__:
			e.m_eKind = E_CONST;
			e.m_Const = SqMakeString(m_pShared, m_strSource);
			Next();
			return;
		case TK_IDENTIFIER: {
			std::string name = m_Lexer.m_strValue;
			Next();
			Identifier(e, name);
			if (e.m_eKind == E_CONST && e.m_Const._type == OT_TABLE)
			{
				// an enum is no value of its own: only its members are
				Expect('.');
				std::string member = ExpectIdentifierOrConstructor();
				if (!e.m_Const.Table()->Get(SqMakeString(m_pShared, member), e.m_Const))
					Fail(SqInvalidConstantText(name, member));
			}
			return;
		}
		case TK_CONSTRUCTOR:
			Next();
			Identifier(e, "constructor");
			return;
		case TK_THIS:
			Next();
			e.m_eKind = E_LOCAL;
			e.m_iReg = 0;
			return;
		case TK_BASE: {
			Next();
			int r = m_pFs->AllocReg();
			m_pFs->Emit(OP_GETBASE, r, 0, 0);
			e.m_iReg = r;
			e.m_bBase = true;
			return;
		}
		case TK_DOUBLECOLON: {
			Next();
			int r = m_pFs->AllocReg();
			m_pFs->Emit(OP_GETROOT, r, 0, 0);
			std::string name = ExpectIdentifier();
			e.m_eKind = E_FIELD;
			e.m_iReg = r;
			e.m_iKey = m_pFs->StringConstant(name);
			e.m_bKeyConst = true;
			return;
		}
		case '(': {
			Next();
			Expression(e);
			Expect(')');
			// a parenthesized local is a value: `(a) = 1` and `(a)++` are refused; `(base)` is the
			// base class as a value, so `(base).f()` calls f with the class as this
			if (e.m_eKind != E_CONST)
				ToReg(e);
			if (e.m_eKind == E_LOCAL)
				e.m_eKind = E_VALUE;
			e.m_bPostfix = false;
			e.m_bBase = false;
			return;
		}
		case '[': {
			Next();
			int r = m_pFs->AllocReg();
			int pc = m_pFs->Emit(OP_NEWARRAY, r, 0, 0);
			int n = 0;
			while (Tok() != ']')
			{
				int save = m_pFs->m_iFreeReg;
				int v = AssignExpToReg();
				m_pFs->Emit(OP_APPEND, r, v, 0);
				m_pFs->m_iFreeReg = save;
				n++;
				if (Tok() == ',')
					Next();
			}
			Next();
			m_pFs->At(pc).m_uB = (uint16_t)(n > 0xFFFF ? 0xFFFF : n);
			e.m_iReg = r;
			return;
		}
		case '{': {
			Next();
			int r = m_pFs->AllocReg();
			TableBody(r, '}');
			e.m_iReg = r;
			return;
		}
		case TK_FUNCTION: {
			Next();
			int r = m_pFs->AllocReg();
			FunctionBody(r, "", false);
			e.m_iReg = r;
			return;
		}
		case '@': {
			Next();
			int r = m_pFs->AllocReg();
			FunctionBody(r, "", true);
			e.m_iReg = r;
			return;
		}
		case TK_CLASS: {
			Next();
			int r = m_pFs->AllocReg();
			ClassBody(r);
			e.m_iReg = r;
			return;
		}
		case '-':
		case '!':
		case '~':
		case TK_TYPEOF:
		case TK_CLONE:
		case TK_RESUME:
		case TK_INC:
		case TK_DEC:
		case TK_DELETE:
			PrefixedExp(e);
			return;
		default:
			Error(ESqCompileError::EXPRESSION_EXPECTED);
		}
	}

	// A new table in register `table` with the slots up to `close`; it is made with room for as
	// many slots as it lists, which decides where its keys land and so the order foreach sees.
	void TableBody(int table, int close)
	{
		int pc = m_pFs->Emit(OP_NEWTABLE, table, 0, 0);
		int n = 0;
		while (Tok() != close)
		{
			int save = m_pFs->m_iFreeReg;
			int k, v;
			if (Tok() == TK_FUNCTION || Tok() == TK_CONSTRUCTOR)
			{
				// in a table as in a class, `constructor` opens a method, with or without `function`
				std::string name = "constructor";
				if (Accept(TK_FUNCTION))
					name = ExpectIdentifierOrConstructor();
				else
					Next();
				k = m_pFs->AllocReg();
				m_pFs->Emit(OP_LOADK, k, m_pFs->StringConstant(name), 0);
				v = m_pFs->AllocReg();
				FunctionBody(v, name, false, true);
			}
			else if (Tok() == '[')
			{
				Next();
				SqExp ke;
				Expression(ke);
				k = m_pFs->AllocReg();
				ToRegAt(ke, k);
				m_pFs->m_iFreeReg = k + 1;
				Expect(']');
				Expect('=');
				v = AssignExpToReg();
			}
			else if (Tok() == TK_STRING)
			{
				k = m_pFs->AllocReg();
				m_pFs->Emit(OP_LOADK, k, m_pFs->StringConstant(m_Lexer.m_strValue), 0);
				Next();
				Expect(':');
				v = AssignExpToReg();
			}
			else
			{
				std::string name = ExpectIdentifier();
				k = m_pFs->AllocReg();
				m_pFs->Emit(OP_LOADK, k, m_pFs->StringConstant(name), 0);
				Expect('=');
				v = AssignExpToReg();
			}
			m_pFs->Emit(OP_NEWSLOT, table, k, v);
			n++;
			m_pFs->m_iFreeReg = save;
			if (Tok() == ',')
				Next();
		}
		Next();
		m_pFs->At(pc).m_uB = (uint16_t)(n > 0xFFFF ? 0xFFFF : n);
	}
	std::string ExpectIdentifierOrConstructor()
	{
		if (Tok() == TK_CONSTRUCTOR)
		{
			Next();
			return "constructor";
		}
		return ExpectIdentifier();
	}

	void ClassBody(int target)
	{
		int baseReg = NO_REG;
		if (Accept(TK_EXTENDS))
		{
			SqExp b;
			PostfixExpNoCall(b);
			baseReg = ToReg(b);
		}
		int attrReg = NO_REG;
		if (Tok() == TK_ATTR_OPEN)
		{
			Next();
			attrReg = m_pFs->AllocReg();
			TableBody(attrReg, TK_ATTR_CLOSE);
		}
		m_pFs->Emit(OP_NEWCLASS, target, baseReg, attrReg);
		Expect('{');
		while (Tok() != '}')
		{
			int save = m_pFs->m_iFreeReg;
			int k = m_pFs->AllocReg();
			int v = m_pFs->AllocReg();
			int a = m_pFs->AllocReg();
			int flags = 0;
			if (Tok() == TK_ATTR_OPEN)
			{
				Next();
				TableBody(a, TK_ATTR_CLOSE);
				flags |= 2;
			}
			if (Accept(TK_STATIC))
				flags |= 1;
			if (Tok() == TK_FUNCTION)
			{
				Next();
				std::string name = ExpectIdentifierOrConstructor();
				m_pFs->Emit(OP_LOADK, k, m_pFs->StringConstant(name), 0);
				FunctionBody(v, name, false, true);
			}
			else if (Tok() == TK_CONSTRUCTOR)
			{
				Next();
				m_pFs->Emit(OP_LOADK, k, m_pFs->StringConstant("constructor"), 0);
				FunctionBody(v, "constructor", false, true);
			}
			else if (Tok() == '[')
			{
				Next();
				SqExp ke;
				Expression(ke);
				ToRegAt(ke, k);
				m_pFs->m_iFreeReg = a + 1;
				Expect(']');
				Expect('=');
				SqExp ve;
				AssignExp(ve);
				ToRegAt(ve, v);
			}
			else
			{
				std::string name = ExpectIdentifier();
				m_pFs->Emit(OP_LOADK, k, m_pFs->StringConstant(name), 0);
				Expect('=');
				SqExp ve;
				AssignExp(ve);
				ToRegAt(ve, v);
			}
			m_pFs->Emit(OP_NEWMEMBER, target, k, 0, flags);
			m_pFs->m_iFreeReg = save;
			Accept(';');
		}
		Next();
	}
	// `extends` operand: a name path without calls.
	void PostfixExpNoCall(SqExp& e)
	{
		PrimaryExp(e);
		while (Tok() == '.')
		{
			Next();
			std::string name = ExpectIdentifier();
			int obj = ToReg(e);
			e = SqExp();
			e.m_eKind = E_FIELD;
			e.m_iReg = obj;
			e.m_iKey = m_pFs->StringConstant(name);
			e.m_bKeyConst = true;
		}
	}

	// Parses parameters and body of a function and stores the closure into target.
	void FunctionBody(int target, const std::string& name, bool bLambda, bool bNamedMember = false)
	{
		(void)bNamedMember;
		Expect('(');
		CSqFuncState fs(m_pShared, m_pFs, name, m_strSource, m_iTokenLine, m_iLastLine);
		CSqFuncState* parent = m_pFs;
		m_pFs = &fs;
		fs.m_pProto->m_ParamNames.push_back(SqMakeString(m_pShared, "this"));
		m_pFs->AddLocal("this");
		std::vector<SqExp> defaults;
		// default values are evaluated in the enclosing function
		std::vector<std::pair<int, int>> pendingDefaults; // (param index, parent register)
		while (Tok() != ')')
		{
			if (Tok() == TK_VARPARAMS)
			{
				if (fs.m_pProto->m_iDefaults > 0)
					Error(ESqCompileError::VARARGS_WITH_DEFAULTS);
				Next();
				fs.m_pProto->m_bVarargs = true;
				if (Tok() != ')')
					ErrorExpected(')');
				break;
			}
			std::string p = ExpectIdentifier();
			fs.m_pProto->m_ParamNames.push_back(SqMakeString(m_pShared, p));
			m_pFs->AddLocal(p);
			fs.m_pProto->m_iParams++;
			if (Tok() == '=')
			{
				Next();
				m_pFs = parent;
				int r = m_pFs->AllocReg();
				SqExp d;
				AssignExp(d);
				ToRegAt(d, r);
				m_pFs->m_iFreeReg = r + 1;
				pendingDefaults.push_back({(int)fs.m_pProto->m_iParams - 1, r});
				m_pFs = &fs;
				fs.m_pProto->m_iDefaults++;
			}
			else if (fs.m_pProto->m_iDefaults > 0)
				ErrorExpected('=');
			if (Tok() == ',')
				Next();
			else if (Tok() != ')')
				Error(ESqCompileError::PARAMETER_END_EXPECTED);
		}
		Next();
		if (!m_bDebug)
			fs.m_pProto->m_iOpenLine = m_iTokenLine;
		if (fs.m_pProto->m_bVarargs)
			m_pFs->AddLocal("vargv");
		if (bLambda)
		{
			SqExp r;
			AssignExp(r); // a comma ends the body: it separates list items and arguments
			int reg = ToReg(r);
			m_pFs->Emit(OP_RETURN, reg, 0, 0, 1);
		}
		else
		{
			Statement();
			m_pFs->EndReturn(m_iLastLine, m_bDebug);
		}
		CloseFunction();
		int first = pendingDefaults.empty() ? 0 : pendingDefaults.front().second;
		m_pFs->Emit(OP_CLOSURE, target, m_pFs->AddFunction(fs.m_ProtoVal), first);
	}

	// ---- statements
	// bMarked false: an empty block that is an if's branch has no marker either.
	void Block(bool bMarked = true)
	{
		SQInteger line = m_iTokenLine;
		Expect('{');
		if (Tok() == '}' && m_bDebug && bMarked)
			m_pFs->LineMark(line, false);
		size_t n = m_pFs->m_Locals.size();
		while (Tok() != '}')
			ListedStatement();
		Next();
		m_pFs->LeaveScope(n);
	}
	// A statement of a block, of the program or of an if: unless it ended with '}' or ';', a ';',
	// a line break, '}' or the end must follow. Bodies of loops, try, catch and functions skip this
	// check (`try x <- 1 catch (e) {}` compiles).
	void ListedStatement()
	{
		Statement();
		if (m_Lexer.m_iPrevToken != '}' && m_Lexer.m_iPrevToken != ';')
			OptionalSemicolon();
	}
	void Statement(bool bIfBranch = false)
	{
		NestGuard guard(this);
		m_pFs->m_iFreeReg = m_pFs->LocalsTop();
		if (Tok() == '{')
		{
			Block(!bIfBranch);
			return;
		}
		bool bMarked = m_bDebug && m_pFs->LineMark(m_iTokenLine, false);
		switch (Tok())
		{
		case ';':
			Next();
			break;
		case TK_IF:
			IfStatement();
			break;
		case TK_WHILE:
			WhileStatement();
			break;
		case TK_DO:
			if (bMarked)
				m_pFs->m_iYieldingMark = m_pFs->Here() - 1;
			DoWhileStatement();
			break;
		case TK_FOR:
			ForStatement();
			break;
		case TK_FOREACH:
			ForeachStatement();
			break;
		case TK_SWITCH:
			SwitchStatement();
			break;
		case TK_LOCAL:
			LocalStatement();
			break;
		case TK_RETURN:
		case TK_YIELD: {
			bool bYield = Tok() == TK_YIELD;
			Next();
			if (bYield)
				m_pFs->m_bHasYield = true;
			if (Tok() == ';' || Tok() == '}' || Tok() == TK_EOF || m_Lexer.NewlineBefore())
			{
				m_pFs->Emit(bYield ? OP_YIELD : OP_RETURN, 0, 0, 0, 0);
				break;
			}
			SqExp e;
			Expression(e);
			int last = m_pFs->Here() - 1;
			bool bTail = !bYield && m_pFs->m_iTraps == 0 && e.m_eKind == E_VALUE && last >= 0 &&
			             m_pFs->At(last).m_uOp == OP_CALL && m_pFs->At(last).m_uA == e.m_iReg;
			if (bTail)
			{
				m_pFs->At(last).m_uOp = OP_TAILCALL;
				m_pFs->Emit(OP_RETURN, e.m_iReg, 0, 0, 1);
			}
			else
			{
				int r = ToReg(e);
				m_pFs->Emit(bYield ? OP_YIELD : OP_RETURN, r, 0, 0, 1);
			}
			break;
		}
		case TK_BREAK: {
			if (m_pFs->m_Loops.empty())
				Error(ESqCompileError::BREAK_OUTSIDE_LOOP);
			Next();
			SqLoop& l = m_pFs->m_Loops.back();
			if (m_pFs->m_iTraps > l.m_iTraps)
				m_pFs->Emit(OP_POPTRAP, 0, m_pFs->m_iTraps - l.m_iTraps, 0);
			m_pFs->CloseForJump(l.m_uLocals);
			l.m_Breaks.push_back(m_pFs->Emit(OP_JMP, 0, 0, 0));
			break;
		}
		case TK_CONTINUE: {
			SqLoop* l = nullptr;
			for (size_t i = m_pFs->m_Loops.size(); i-- > 0;)
				if (!m_pFs->m_Loops[i].m_bSwitch)
				{
					l = &m_pFs->m_Loops[i];
					break;
				}
			if (!l)
				Error(ESqCompileError::CONTINUE_OUTSIDE_LOOP);
			Next();
			if (m_pFs->m_iTraps > l->m_iTraps)
				m_pFs->Emit(OP_POPTRAP, 0, m_pFs->m_iTraps - l->m_iTraps, 0);
			m_pFs->CloseForJump(l->m_uLocals);
			l->m_Continues.push_back(m_pFs->Emit(OP_JMP, 0, 0, 0));
			break;
		}
		case TK_FUNCTION:
			FunctionStatement();
			break;
		case TK_CLASS:
			ClassStatement();
			break;
		case TK_ENUM:
			EnumStatement();
			break;
		case TK_CONST:
			ConstStatement();
			break;
		case TK_TRY:
			TryStatement();
			break;
		case TK_THROW: {
			Next();
			int r = ExpressionToReg();
			m_pFs->Emit(OP_THROW, r, 0, 0);
			break;
		}
		default: {
			SqExp e;
			Expression(e);
			if (e.m_eKind == E_FIELD || e.m_eKind == E_VAR)
				ToReg(e); // reading may raise or run a metamethod
			break;
		}
		}
		m_pFs->m_iFreeReg = m_pFs->LocalsTop();
	}

	int Condition()
	{
		Expect('(');
		int r = ExpressionToReg();
		Expect(')');
		return r;
	}

	void IfStatement()
	{
		Next();
		int c = Condition();
		int jz = m_pFs->Emit(OP_JZ, c, 0, 0);
		m_pFs->m_iFreeReg = m_pFs->LocalsTop();
		ScopedStatement(true);
		if (Tok() == TK_ELSE)
		{
			Next();
			int jend = m_pFs->Emit(OP_JMP, 0, 0, 0);
			m_pFs->Patch(jz);
			ScopedStatement(true);
			m_pFs->Patch(jend);
		}
		else
			m_pFs->Patch(jz);
	}
	// An if's branch ends like a listed statement unless it is a block.
	void ScopedStatement(bool bListed = false)
	{
		size_t n = m_pFs->m_Locals.size();
		if (bListed && Tok() != '{')
			ListedStatement();
		else
			Statement(bListed);
		m_pFs->LeaveScope(n);
	}
	void WhileStatement()
	{
		Next();
		int top = m_pFs->Here();
		int c = Condition();
		int jz = m_pFs->Emit(OP_JZ, c, 0, 0);
		m_pFs->BeginLoop();
		ScopedStatement();
		m_pFs->JumpBack(top);
		m_pFs->Patch(jz);
		m_pFs->EndLoop(top, m_pFs->Here());
	}
	void DoWhileStatement()
	{
		Next();
		int top = m_pFs->Here();
		m_pFs->BeginLoop();
		ScopedStatement();
		int cont = m_pFs->Here();
		Expect(TK_WHILE);
		int c = Condition();
		int jnz = m_pFs->Emit(OP_JNZ, c, 0, 0);
		m_pFs->PatchTo(jnz, top);
		m_pFs->EndLoop(cont, m_pFs->Here());
	}
	void ForStatement()
	{
		Next();
		Expect('(');
		size_t n = m_pFs->m_Locals.size();
		if (Tok() == TK_LOCAL)
			LocalStatement();
		else if (Tok() != ';')
		{
			SqExp e;
			Expression(e);
		}
		Expect(';');
		m_pFs->m_iFreeReg = m_pFs->LocalsTop();
		int top = m_pFs->Here();
		int jz = -1;
		if (Tok() != ';')
		{
			int c = ExpressionToReg();
			jz = m_pFs->Emit(OP_JZ, c, 0, 0);
		}
		Expect(';');
		m_pFs->m_iFreeReg = m_pFs->LocalsTop();
		// the increment is compiled now and moved after the body
		int incStart = m_pFs->Here();
		if (Tok() != ')')
		{
			SqExp e;
			Expression(e);
		}
		Expect(')');
		m_pFs->m_iFreeReg = m_pFs->LocalsTop();
		SqCodeSpan inc = m_pFs->CutFrom(incStart);
		m_pFs->BeginLoop();
		ScopedStatement();
		int cont = m_pFs->Here();
		m_pFs->Paste(inc);
		m_pFs->JumpBack(top);
		if (jz >= 0)
			m_pFs->Patch(jz);
		m_pFs->EndLoop(cont, m_pFs->Here());
		m_pFs->LeaveScope(n);
	}
	void ForeachStatement()
	{
		Next();
		Expect('(');
		std::string k = ExpectIdentifier(), v;
		bool bHasKey = false;
		if (Accept(','))
		{
			v = ExpectIdentifier();
			bHasKey = true;
		}
		else
			v = k;
		Expect(TK_IN);
		size_t n = m_pFs->m_Locals.size();
		int localsTop = m_pFs->LocalsTop();
		SqExp ce;
		Expression(ce);
		TakeReadValue(ce);
		Expect(')');
		// A local is iterated in place, so assigning it in the body changes what the loop walks;
		// anything else is held in a hidden register below the loop's locals.
		bool bLocal = (ce.m_eKind == E_LOCAL || ce.m_eKind == E_VALUE) && ce.m_iReg < localsTop;
		int cont = ce.m_iReg;
		m_pFs->m_iFreeReg = localsTop;
		if (!bLocal)
		{
			cont = m_pFs->AddLocal("@container");
			ToRegAt(ce, cont);
		}
		int keyReg = m_pFs->AddLocal(bHasKey ? k : "@INDEX@");
		int valReg = m_pFs->AddLocal(v);
		// scripts see the iterator only beside a local container
		m_pFs->AddLocal(bLocal ? "@ITERATOR@" : "@iterator");
		m_pFs->Emit(OP_LOADNULL, keyReg, 3, 0);
		int top = m_pFs->Emit(OP_FOREACH, cont, keyReg, valReg);
		int jexit = m_pFs->Emit(OP_JMP, 0, 0, 0);
		m_pFs->BeginLoop();
		ScopedStatement();
		m_pFs->JumpBack(top);
		m_pFs->Patch(jexit);
		m_pFs->EndLoop(top, m_pFs->Here());
		m_pFs->LeaveScope(n);
	}
	void SwitchStatement()
	{
		Next();
		size_t n = m_pFs->m_Locals.size();
		int subject = m_pFs->AddLocal("@switch");
		Expect('(');
		SqExp se;
		Expression(se);
		ToRegAt(se, subject);
		Expect(')');
		Expect('{');
		m_pFs->BeginLoop(true);
		int nextCheck = -1, fallthrough = -1;
		while (Tok() == TK_CASE)
		{
			Next();
			if (nextCheck >= 0)
				m_pFs->Patch(nextCheck);
			m_pFs->m_iFreeReg = m_pFs->LocalsTop();
			int c = ExpressionToReg();
			int t = m_pFs->AllocReg();
			m_pFs->Emit(OP_EQ, t, subject, c);
			nextCheck = m_pFs->Emit(OP_JZ, t, 0, 0);
			Expect(':');
			if (fallthrough >= 0)
				m_pFs->Patch(fallthrough);
			size_t m = m_pFs->m_Locals.size();
			while (Tok() != TK_CASE && Tok() != TK_DEFAULT && Tok() != '}')
				ListedStatement();
			m_pFs->LeaveScope(m);
			fallthrough = m_pFs->Emit(OP_JMP, 0, 0, 0);
		}
		if (nextCheck >= 0)
			m_pFs->Patch(nextCheck);
		if (fallthrough >= 0)
			m_pFs->Patch(fallthrough);
		if (Accept(TK_DEFAULT))
		{
			Expect(':');
			size_t m = m_pFs->m_Locals.size();
			while (Tok() != '}' && Tok() != TK_CASE && Tok() != TK_DEFAULT)
				ListedStatement();
			m_pFs->LeaveScope(m);
		}
		Expect('}');
		SqLoop l = m_pFs->m_Loops.back();
		m_pFs->m_Loops.pop_back();
		for (int pc : l.m_Breaks)
			m_pFs->Patch(pc);
		// continue inside a switch belongs to the enclosing loop
		if (!l.m_Continues.empty())
		{
			SqLoop* outer = nullptr;
			for (size_t i = m_pFs->m_Loops.size(); i-- > 0;)
				if (!m_pFs->m_Loops[i].m_bSwitch)
				{
					outer = &m_pFs->m_Loops[i];
					break;
				}
			for (int pc : l.m_Continues)
				outer->m_Continues.push_back(pc);
		}
		m_pFs->LeaveScope(n);
	}
	void LocalStatement()
	{
		Next();
		if (Tok() == TK_FUNCTION)
		{
			Next();
			std::string name = ExpectIdentifier();
			int r = m_pFs->AllocReg();
			FunctionBody(r, name, false);
			m_pFs->m_iFreeReg = r;
			m_pFs->AddLocal(name);
			return;
		}
		for (;;)
		{
			std::string name = ExpectIdentifier();
			int r = m_pFs->m_iFreeReg;
			if (Accept('='))
			{
				SqExp e;
				AssignExp(e);
				int reg = m_pFs->AllocReg();
				(void)reg;
				ToRegAt(e, r);
			}
			else
			{
				m_pFs->AllocReg();
				m_pFs->Emit(OP_LOADNULL, r, 1, 0);
			}
			m_pFs->m_iFreeReg = r;
			m_pFs->AddLocal(name);
			if (Tok() != ',')
				break;
			Next();
		}
	}
	void FunctionStatement()
	{
		Next();
		std::string name = ExpectIdentifier();
		SqExp target;
		target.m_eKind = E_VAR;
		target.m_iKey = m_pFs->StringConstant(name);
		bool bPath = false;
		int obj = 0;
		while (Tok() == TK_DOUBLECOLON)
		{
			Next();
			// the path's first name is a member of this or a global, never a local
			if (!bPath)
				obj = ToReg(target);
			else
			{
				SqExp f;
				f.m_eKind = E_FIELD;
				f.m_iReg = obj;
				f.m_iKey = m_pFs->StringConstant(name);
				f.m_bKeyConst = true;
				obj = ToReg(f);
			}
			bPath = true;
			name = ExpectIdentifierOrConstructor();
		}
		int k = m_pFs->AllocReg();
		m_pFs->Emit(OP_LOADK, k, m_pFs->StringConstant(name), 0);
		int v = m_pFs->AllocReg();
		FunctionBody(v, name, false);
		m_pFs->Emit(OP_NEWSLOT, bPath ? obj : 0, k, v);
	}
	// `class NAME` takes any prefixed expression as the name: a global, a field path (a.b, ::a,
	// this.a, a[k]); a local or a computed value is refused.
	void ClassStatement()
	{
		Next();
		SqExp target;
		PrefixedExp(target);
		if (target.m_eKind == E_LOCAL || target.m_eKind == E_OUTER)
			Error(ESqCompileError::CLASS_IN_LOCAL);
		if ((target.m_eKind != E_VAR && target.m_eKind != E_FIELD) || target.m_bBaseField)
			Error(ESqCompileError::CLASS_NAME_INVALID);
		int obj = 0, k;
		if (target.m_eKind == E_VAR)
			m_pFs->Emit(OP_LOADK, k = m_pFs->AllocReg(), target.m_iKey, 0);
		else
		{
			obj = target.m_iReg;
			k = KeyReg(target);
		}
		int c = m_pFs->AllocReg();
		ClassBody(c);
		m_pFs->Emit(OP_NEWSLOT, obj, k, c);
	}
	SqVal ScalarConstant()
	{
		bool bNeg = Accept('-');
		SqVal v;
		switch (Tok())
		{
		case TK_INTEGER:
			v = SqVal::Int(bNeg ? (SQInteger)(0 - (SQUnsignedInteger)m_Lexer.m_iValue) : m_Lexer.m_iValue);
			break;
		case TK_FLOAT:
			v = SqVal::Float(bNeg ? -m_Lexer.m_fValue : m_Lexer.m_fValue);
			break;
		case TK_STRING:
			if (!bNeg)
			{
				v = SqMakeString(m_pShared, m_Lexer.m_strValue);
				break;
			}
			[[fallthrough]];
		case TK_TRUE:
		case TK_FALSE:
			if (!bNeg)
			{
				v = SqVal::Bool(Tok() == TK_TRUE);
				break;
			}
			[[fallthrough]];
		default:
			Error(bNeg ? ESqCompileError::SCALAR_EXPECTED : ESqCompileError::SCALAR_OR_STRING_EXPECTED);
		}
		Next();
		return v;
	}
	SQTable* ConstTable()
	{
		if (m_pShared->m_ConstTable._type != OT_TABLE)
			Error(ESqCompileError::CONST_TABLE_INVALID);
		return m_pShared->m_ConstTable.Table();
	}
	void EnumStatement()
	{
		Next();
		std::string name = ExpectIdentifier();
		Expect('{');
		SQTable* t = SqNewTable(m_pShared);
		SqVal tv(t);
		SQInteger next = 0;
		while (Tok() != '}')
		{
			std::string key = ExpectIdentifier();
			SqVal v;
			if (Accept('='))
				v = ScalarConstant();
			else
				v = SqVal::Int(next++);
			t->NewSlot(SqMakeString(m_pShared, key), v);
			if (Tok() == ',')
				Next();
		}
		Next();
		ConstTable()->NewSlot(SqMakeString(m_pShared, name), tv);
	}
	void ConstStatement()
	{
		Next();
		std::string name = ExpectIdentifier();
		Expect('=');
		SqVal v = ScalarConstant();
		OptionalSemicolon(); // a constant whose statement fails to end is never declared
		ConstTable()->NewSlot(SqMakeString(m_pShared, name), v);
	}
	void TryStatement()
	{
		Next();
		int ex = m_pFs->AllocReg();
		int push = m_pFs->Emit(OP_PUSHTRAP, ex, 0, 0);
		m_pFs->m_iTraps++;
		// the exception register stays reserved while the body runs
		m_pFs->m_Locals.push_back({"@exception", ex, m_pFs->Here(), false});
		ScopedStatement();
		m_pFs->m_Locals.pop_back();
		m_pFs->m_iTraps--;
		m_pFs->Emit(OP_POPTRAP, 0, 1, 0);
		int jend = m_pFs->Emit(OP_JMP, 0, 0, 0);
		// PUSHTRAP keeps its exception register in A and the catch offset in B,C
		m_pFs->PatchTo(push, m_pFs->Here());
		m_pFs->At(push).m_uA = (uint16_t)ex;
		Expect(TK_CATCH);
		Expect('(');
		std::string name = ExpectIdentifier();
		Expect(')');
		size_t n = m_pFs->m_Locals.size();
		m_pFs->m_iFreeReg = ex;
		m_pFs->AddLocal(name);
		Statement();
		m_pFs->LeaveScope(n);
		m_pFs->Patch(jend);
	}

	SQSharedState* m_pShared;
	CSqLexer m_Lexer;
	std::string m_strSource;
	bool m_bDebug;
	CSqFuncState* m_pFs = nullptr;
	SQInteger m_iTokenLine = 1;
	SQInteger m_iLastLine = 1;
	int m_iNesting = 0;
	bool m_bLastWasBase = false;
};
} // namespace

bool SqCompile(SQVM* v, SQLEXREADFUNC read, SQUserPointer user, const SQChar* sourceName, bool bDebugInfo, SqVal& proto,
               std::string& error, SQInteger& line, SQInteger& column)
{
	auto c = std::make_unique<CSqCompiler>(v, read, user, sourceName, bDebugInfo);
	return c->Compile(proto, error, line, column);
}
