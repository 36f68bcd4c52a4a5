// Compiled closures as a byte stream (sq_writeclosure / sq_readclosure): the function prototypes of
// this engine in a format of its own, behind the 0xFAFA tag that marks a compiled file. A stream is
// file input: the reader checks every count, index and jump before the code may run.
#include "SqVM.h"

#include <cstring>
#include <string>

namespace
{
// The reader compares the first six bytes of this header on their own and then all eight.
const unsigned char STREAM_HEAD[8] = {0xFA, 0xFA, 'T', 'X', 'S', 'Q', 1, 8}; // tag, format, version, instruction size
const unsigned char STREAM_TAIL[4] = {'T', 'A', 'I', 'L'};
const char* const CORRUPT = "invalid or corrupted closure stream";
const char* const TRUNCATED = "io error, read function failure, the origin stream could be corrupted/trucated";
// Bounds every count and string length before anything is read or allocated for it: 1u << 24 is
// 16777216.
const uint32_t MAX_COUNT = 1u << 24;
// Depth 0 is the top prototype, so up to 65 levels of nesting are accepted.
const int MAX_DEPTH = 64;
const SQInteger MAX_STACK = 0x10000 + 8;

// Each constant is preceded by one tag byte holding one of these values, so their order is part of
// the format.
enum EConstTag : unsigned char
{
	K_NULL,
	K_BOOL,
	K_INT,
	K_FLOAT,
	K_STRING
};

// Writes every number little-endian; the field order of Proto is exactly the order CReader::Proto
// reads.
class CWriter
{
  public:
	CWriter(SQWRITEFUNC write, SQUserPointer up) : m_pWrite(write), m_pUp(up)
	{
	}
	// Sticky: after the first failed write, Bytes writes nothing more, and the caller checks this
	// once at the end.
	bool m_bOk = true;
	void Bytes(const void* p, size_t n)
	{
		// A short write counts as a failure: the write function must take all n bytes at once.
		if (m_bOk && n > 0 && m_pWrite(m_pUp, const_cast<void*>(p), (SQInteger)n) != (SQInteger)n)
			m_bOk = false;
	}
	void U32(uint32_t v)
	{
		// For example, 0x01020304 goes out as 04 03 02 01.
		unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
		                      (unsigned char)(v >> 24)};
		Bytes(b, 4);
	}
	void I64(int64_t v)
	{
		// Low word first, then high word, so -1 becomes eight 0xFF bytes.
		U32((uint32_t)(uint64_t)v);
		U32((uint32_t)((uint64_t)v >> 32));
	}
	void Str(const SqVal& s)
	{
		// A non-string (a null name or source) gets the length 0xFFFFFFFF, so an empty string
		// (length 0) stays distinct from null.
		if (s._type != OT_STRING)
		{
			U32(0xFFFFFFFF);
			return;
		}
		U32((uint32_t)s.Str()->m_iLen);
		Bytes(s.Str()->m_szData, (size_t)s.Str()->m_iLen);
	}
	void Proto(const SQFunctionProto* p)
	{
		Str(p->m_Name);
		Str(p->m_Source);
		I64(p->m_iLine);
		I64(p->m_iParams);
		I64(p->m_iDefaults);
		I64(p->m_iStackSize);
		// Bit 0 is varargs and bit 1 is generator; the reader rejects any other bit.
		unsigned char flags = (p->m_bVarargs ? 1 : 0) | (p->m_bGenerator ? 2 : 0);
		Bytes(&flags, 1);
		U32((uint32_t)p->m_ParamNames.size());
		for (const SqVal& n : p->m_ParamNames)
			Str(n);
		U32((uint32_t)p->m_Constants.size());
		for (const SqVal& k : p->m_Constants)
			Const(k);
		U32((uint32_t)p->m_Outers.size());
		for (const SqOuterInfo& o : p->m_Outers)
		{
			unsigned char local = o.m_bFromLocal ? 1 : 0;
			Bytes(&local, 1);
			I64(o.m_iIndex);
			Str(o.m_Name);
		}
		U32((uint32_t)p->m_Locals.size());
		for (const SqLocalInfo& l : p->m_Locals)
		{
			Str(l.m_Name);
			I64(l.m_iReg);
			I64(l.m_iStartPc);
			I64(l.m_iEndPc);
		}
		U32((uint32_t)p->m_Code.size());
		for (size_t i = 0; i < p->m_Code.size(); i++)
		{
			const SqInstr& ins = p->m_Code[i];
			// Eight bytes per instruction: op, flags, then A, B and C as 16-bit little-endian
			// values.
			unsigned char b[8] = {ins.m_uOp,
			                      ins.m_uFlags,
			                      (unsigned char)ins.m_uA,
			                      (unsigned char)(ins.m_uA >> 8),
			                      (unsigned char)ins.m_uB,
			                      (unsigned char)(ins.m_uB >> 8),
			                      (unsigned char)ins.m_uC,
			                      (unsigned char)(ins.m_uC >> 8)};
			Bytes(b, 8);
			// Each instruction carries its line; where m_Lines is shorter than the code, 0 is
			// written.
			U32((uint32_t)(i < p->m_Lines.size() ? p->m_Lines[i] : 0));
		}
		U32((uint32_t)p->m_Functions.size());
		for (const SqVal& f : p->m_Functions)
			Proto(f.Proto());
	}

  private:
	// Bools go out as 64-bit integers like ints, and floats as their 4-byte bit pattern.
	void Const(const SqVal& k)
	{
		unsigned char tag;
		switch (k._type)
		{
		case OT_BOOL:
			tag = K_BOOL;
			Bytes(&tag, 1);
			I64(k._unVal.nInteger);
			return;
		case OT_INTEGER:
			tag = K_INT;
			Bytes(&tag, 1);
			I64(k._unVal.nInteger);
			return;
		case OT_FLOAT: {
			tag = K_FLOAT;
			Bytes(&tag, 1);
			uint32_t bits;
			memcpy(&bits, &k._unVal.fFloat, 4);
			U32(bits);
			return;
		}
		case OT_STRING:
			tag = K_STRING;
			Bytes(&tag, 1);
			Str(k);
			return;
		// Every other type is written as the null tag, so it reads back as null.
		default:
			tag = K_NULL;
			Bytes(&tag, 1);
			return;
		}
	}
	SQWRITEFUNC m_pWrite;
	SQUserPointer m_pUp;
};

// Keeps only the first error in m_szError. Fail returns false so checks can chain as cond ||
// Fail(...), and every reading method returns false once an error is set.
class CReader
{
  public:
	CReader(SQVM* v, SQREADFUNC read, SQUserPointer up) : m_pVM(v), m_pRead(read), m_pUp(up)
	{
	}
	const char* m_szError = nullptr;

	bool Bytes(void* p, size_t n)
	{
		char* dst = static_cast<char*>(p);
		// Partial reads are accepted: 8 bytes may arrive as 5 and then 3. A result of zero or
		// less, or more than was asked for, means truncation.
		while (n > 0 && !m_szError)
		{
			SQInteger got = m_pRead(m_pUp, dst, (SQInteger)n);
			if (got <= 0 || (size_t)got > n)
				return Fail(TRUNCATED);
			dst += got;
			n -= (size_t)got;
		}
		return !m_szError;
	}
	bool Fail(const char* why)
	{
		// Later failures do not overwrite the first cause.
		if (!m_szError)
			m_szError = why;
		return false;
	}
	bool U32(uint32_t& v)
	{
		unsigned char b[4];
		if (!Bytes(b, 4))
			return false;
		v = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
		return true;
	}
	bool I64(int64_t& v)
	{
		uint32_t lo, hi;
		if (!U32(lo) || !U32(hi))
			return false;
		v = (int64_t)((uint64_t)lo | ((uint64_t)hi << 32));
		return true;
	}
	bool Count(uint32_t& n)
	{
		return U32(n) && (n <= MAX_COUNT || Fail(CORRUPT));
	}
	// A string, or null where the writer had none. Read in pieces: a length says nothing until the
	// bytes are there.
	bool Str(SqVal& out, bool bNullable = true)
	{
		uint32_t n;
		if (!U32(n))
			return false;
		// With bNullable false, the position must hold a real string: constant strings, parameter
		// names and local names.
		if (n == 0xFFFFFFFF)
		{
			out.Null();
			return bNullable || Fail(CORRUPT);
		}
		if (n > MAX_COUNT)
			return Fail(CORRUPT);
		std::string s;
		// The string grows only as bytes actually arrive, so a large length on a short stream
		// fails at its end. For n = 10000 the pieces are 4096, 4096 and 1808.
		char buf[4096];
		while (s.size() < n)
		{
			size_t part = n - s.size() < sizeof(buf) ? n - s.size() : sizeof(buf);
			if (!Bytes(buf, part))
				return false;
			s.append(buf, part);
		}
		out = SqMakeString(m_pVM->m_pShared, s.data(), (SQInteger)s.size());
		return true;
	}
	bool Const(SqVal& out)
	{
		unsigned char tag;
		if (!Bytes(&tag, 1))
			return false;
		int64_t i;
		uint32_t bits;
		switch (tag)
		{
		case K_NULL:
			out.Null();
			return true;
		case K_BOOL:
			if (!I64(i))
				return false;
			out = SqVal::Bool(i != 0);
			return true;
		case K_INT:
			if (!I64(i))
				return false;
			out = SqVal::Int((SQInteger)i);
			return true;
		case K_FLOAT: {
			if (!U32(bits))
				return false;
			float f;
			memcpy(&f, &bits, 4);
			out = SqVal::Float(f);
			return true;
		}
		case K_STRING:
			return Str(out, false);
		default:
			return Fail(CORRUPT);
		}
	}
	// parent: the enclosing prototype (its registers and outers are what this one's outers name)
	bool Proto(SqVal& out, const SQFunctionProto* parent, int depth)
	{
		if (depth > MAX_DEPTH)
			return Fail(CORRUPT);
		SQFunctionProto* p = new SQFunctionProto();
		p->m_pShared = m_pVM->m_pShared;
		// out holds the prototype before any field is read, so every early return leaves it
		// referenced by out.
		out = SqVal(static_cast<SQRefCounted*>(p));
		int64_t line, params, defaults, stack;
		unsigned char flags;
		uint32_t n;
		if (!Str(p->m_Name) || !Str(p->m_Source) || !I64(line) || !I64(params) || !I64(defaults) || !I64(stack) ||
		    !Bytes(&flags, 1))
			return false;
		// params counts this, so it is at least 1. A varargs function needs one more register for
		// the array that BindVarargsAndEnv stores at b[m_iParams]: params 3 with varargs needs a
		// stack of at least 4.
		if (params < 1 || defaults < 0 || defaults >= params || stack < params + ((flags & 1) ? 1 : 0) ||
		    stack > MAX_STACK || (flags & ~3))
			return Fail(CORRUPT);
		p->m_iLine = (SQInteger)line;
		p->m_iParams = (SQInteger)params;
		p->m_iDefaults = (SQInteger)defaults;
		p->m_iStackSize = (SQInteger)stack;
		p->m_bVarargs = (flags & 1) != 0;
		p->m_bGenerator = (flags & 2) != 0;
		// There must be exactly one parameter name per parameter.
		if (!Count(n) || n != (uint32_t)params)
			return Fail(CORRUPT);
		for (uint32_t i = 0; i < n; i++)
		{
			p->m_ParamNames.emplace_back();
			if (!Str(p->m_ParamNames.back(), false))
				return false;
		}
		if (!Count(n))
			return false;
		for (uint32_t i = 0; i < n; i++)
		{
			p->m_Constants.emplace_back();
			if (!Const(p->m_Constants.back()))
				return false;
		}
		if (!Count(n))
			return false;
		for (uint32_t i = 0; i < n; i++)
		{
			SqOuterInfo o;
			unsigned char local;
			int64_t idx;
			if (!Bytes(&local, 1) || !I64(idx) || !Str(o.m_Name))
				return false;
			// A top-level prototype gets limit 0, so any outer fails. A local outer indexes the
			// parent's registers, any other outer indexes the parent's outer list. With a parent
			// stack of 10, local index 9 passes and 10 fails.
			SQInteger limit = !parent ? 0 : local ? parent->m_iStackSize : (SQInteger)parent->m_Outers.size();
			if (local > 1 || idx < 0 || idx >= limit)
				return Fail(CORRUPT);
			o.m_bFromLocal = local != 0;
			o.m_iIndex = (SQInteger)idx;
			p->m_Outers.push_back(std::move(o));
		}
		if (!Count(n))
			return false;
		for (uint32_t i = 0; i < n; i++)
		{
			SqLocalInfo l;
			int64_t reg, start, end;
			if (!Str(l.m_Name, false) || !I64(reg) || !I64(start) || !I64(end))
				return false;
			if (reg < 0 || reg >= stack || start < 0 || end < start)
				return Fail(CORRUPT);
			l.m_iReg = (SQInteger)reg;
			l.m_iStartPc = (SQInteger)start;
			l.m_iEndPc = (SQInteger)end;
			p->m_Locals.push_back(std::move(l));
		}
		// At least one instruction is required, because Verify reads m_Code.back().
		if (!Count(n) || n == 0)
			return Fail(CORRUPT);
		for (uint32_t i = 0; i < n; i++)
		{
			unsigned char b[8];
			uint32_t ln;
			if (!Bytes(b, 8) || !U32(ln))
				return false;
			SqInstr ins;
			ins.m_uOp = b[0];
			ins.m_uFlags = b[1];
			ins.m_uA = (uint16_t)(b[2] | (b[3] << 8));
			ins.m_uB = (uint16_t)(b[4] | (b[5] << 8));
			ins.m_uC = (uint16_t)(b[6] | (b[7] << 8));
			p->m_Code.push_back(ins);
			p->m_Lines.push_back((int)ln);
		}
		if (!Count(n))
			return false;
		for (uint32_t i = 0; i < n; i++)
		{
			p->m_Functions.emplace_back();
			// Each child is checked against p, whose stack size and outers are already read.
			if (!Proto(p->m_Functions.back(), p, depth + 1))
				return false;
		}
		// Runs after the children are read, because OPND_FUNC and OPND_DEFAULTS look into
		// m_Functions.
		return Verify(p) || Fail(CORRUPT);
	}

  private:
	// Every operand of every instruction within its function, as the opcode's row says: registers
	// below the stack size, constants, functions and outers that exist, jumps that land on an
	// instruction.
	static bool Verify(const SQFunctionProto* p)
	{
		const SQInteger nCode = (SQInteger)p->m_Code.size();
		// A final RETURN keeps pc from running past the end of the code.
		if (p->m_Code.back().m_uOp != OP_RETURN)
			return false;
		for (SQInteger pc = 0; pc < nCode; pc++)
		{
			const SqInstr& i = p->m_Code[(size_t)pc];
			if (i.m_uOp >= OP_COUNT)
				return false;
			const SqOpcodeInfo& info = SqOpInfo(i.m_uOp);
			// in this order: C's registers may depend on what B names
			if (!OperandFits(p, pc, i, info.m_eA, i.m_uA) || !OperandFits(p, pc, i, info.m_eB, i.m_uB) ||
			    !OperandFits(p, pc, i, info.m_eC, i.m_uC))
				return false;
			// An opcode that skips the next instruction needs two more after it. With 5
			// instructions, pc 2 passes (4 < 5) and pc 3 fails.
			if ((info.m_uFlags & OPF_SKIPS) && pc + 2 >= nCode)
				return false;
		}
		return true;
	}
	static bool OperandFits(const SQFunctionProto* p, SQInteger pc, const SqInstr& i, ESqOperand eKind, SQInteger x)
	{
		// r through r + count - 1 must lie within the stack. With a stack of 8, a REG3 operand of
		// 6 fails, since 6 + 3 = 9.
		auto reg = [&](SQInteger r, SQInteger count) { return r >= 0 && r + count <= p->m_iStackSize; };
		// Offsets are relative to pc + 1, because the loop has already advanced past the jump: at
		// pc 4, offset -5 lands on 0.
		auto jump = [&](SQInteger off) { return pc + 1 + off >= 0 && pc + 1 + off < (SQInteger)p->m_Code.size(); };
		const SQInteger nK = (SQInteger)p->m_Constants.size();
		const SQInteger b = i.m_uB;
		switch (eKind)
		{
		case OPND_NONE:
			return true;
		case OPND_REG:
			return reg(x, 1);
		case OPND_REG_OPT:
			// 0xFFFF means no register, as NEWCLASS reads its base and attributes.
			return x == 0xFFFF || reg(x, 1);
		case OPND_REG2:
			return reg(x, 2);
		case OPND_REG3:
			return reg(x, 3);
		case OPND_REGS_B:
			return reg(x, b);
		case OPND_CALL:
			// Even with B = 0, one register is required.
			return reg(x, b > 0 ? b : 1);
		case OPND_DEFAULTS:
			return reg(x, p->m_Functions[(size_t)b].Proto()->m_iDefaults);
		case OPND_CONST:
			// Operands are unsigned 16-bit values, so only the upper bound needs checking.
			return x < nK;
		case OPND_KEY:
			// Must be a string constant; GetVar formats a missing key through key.Str().
			return x < nK && p->m_Constants[(size_t)x]._type == OT_STRING;
		case OPND_OUTER:
			return x < (SQInteger)p->m_Outers.size();
		case OPND_FUNC:
			return x < (SQInteger)p->m_Functions.size();
		case OPND_JUMP:
			return jump(i.SBx());
		case OPND_JUMP16:
			return jump((int16_t)i.m_uC);
		}
		// An unknown operand kind is rejected.
		return false;
	}
	SQVM* m_pVM;
	SQREADFUNC m_pRead;
	SQUserPointer m_pUp;
};
} // namespace

SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC write, SQUserPointer up)
{
	// Needs a value above the current stack base.
	if (v->m_iTop <= v->m_iStackBase)
		return v->Raise("closure expected"), SQ_ERROR;
	const SqVal& top = v->Top();
	if (top._type != OT_CLOSURE)
		return v->Raise("wrong argument type, expected 'function' got '%.50s'", SqTypeName(top._type)), SQ_ERROR;
	// Only a closure without outers can be written; the reader likewise rejects outers on the top
	// prototype.
	if (!top.Closure()->Proto()->m_Outers.empty())
		return v->Raise("a closure with free valiables bound it cannot be serialized"), SQ_ERROR;
	CWriter w(write, up);
	// Writing goes on after a failure without effect; m_bOk is checked once all parts are written.
	w.Bytes(STREAM_HEAD, sizeof(STREAM_HEAD));
	w.Proto(top.Closure()->Proto());
	w.Bytes(STREAM_TAIL, sizeof(STREAM_TAIL));
	if (!w.m_bOk)
		return v->Raise("io error, write function failure"), SQ_ERROR;
	return SQ_OK;
}

SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC read, SQUserPointer up)
{
	CReader r(v, read, up);
	unsigned char head[sizeof(STREAM_HEAD)];
	unsigned char tail[sizeof(STREAM_TAIL)];
	SqVal proto;
	// the tags first: a stream of another kind is told apart before its length matters
	if (r.Bytes(head, 6) && memcmp(head, STREAM_HEAD, 6) != 0)
		r.Fail(head[0] == 0xFA && head[1] == 0xFA && head[2] == 'R' && head[3] == 'I'
		           ? "the closure stream comes from another engine: compile the script from its source"
		           : CORRUPT);
	if (!r.m_szError && r.Bytes(head + 6, sizeof(head) - 6) && memcmp(head, STREAM_HEAD, sizeof(head)) != 0)
		r.Fail(CORRUPT);
	if (!r.m_szError && r.Proto(proto, nullptr, 0) && r.Bytes(tail, sizeof(tail)) &&
	    memcmp(tail, STREAM_TAIL, sizeof(tail)) != 0)
		r.Fail(CORRUPT);
	// A top-level prototype with outers could not be bound, since it has no enclosing frame.
	if (!r.m_szError && !proto.Proto()->m_Outers.empty())
		r.Fail(CORRUPT);
	if (r.m_szError)
		return v->Raise("%s", r.m_szError), SQ_ERROR;
	// With no parent, MakeClosure takes its root as a weak reference to the VM's root table, if
	// that is a table.
	SqVal c = v->MakeClosure(proto.Proto(), nullptr, nullptr, nullptr);
	// default values are computed where a function is made; a loaded one has none to show
	c.Closure()->m_Defaults.resize((size_t)proto.Proto()->m_iDefaults);
	// The stack must have room before the closure is pushed; otherwise the call fails with a
	// stack-overflow error.
	if (!v->EnsureStack(1))
		return v->Raise("stack overflow"), SQ_ERROR;
	v->Push(c);
	return SQ_OK;
}
