// The instructions the compiler makes, seen in the closure stream (sq_writeclosure), and the reader's
// refusal of instructions whose operands name what the function does not have.
#include <gtest/gtest.h>

#include "squirrel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Opcodes as the closure stream numbers them: a stream written by one build is read by another.
enum EOp : unsigned char
{
	LOADK = 0,
	LOADINT = 1,
	LOADNULL = 2,
	MOVE = 4,
	GETVAR = 7,
	GETK = 11,
	SETK = 13,
	NEWSLOT = 14,
	ADD = 17,
	MUL = 19,
	ADDI = 28,
	LT = 34,
	JMP = 39,
	JZ = 40,
	TAILCALL = 44,
	RETURN = 45,
	CLOSURE = 46,
	NEWTABLE = 47,
	NEWARRAY = 48,
	APPEND = 49,
	FOREACH = 55,
	PUSHTRAP = 56,
	POPTRAP = 57,
	THROW = 58,
};

struct SInstr
{
	unsigned char m_uOp, m_uFlags;
	uint16_t m_uA, m_uB, m_uC;
};

struct SBytes
{
	std::string m_strData;
	size_t m_uPos = 0;
};

SQInteger WriteBytes(SQUserPointer up, SQUserPointer p, SQInteger n)
{
	static_cast<SBytes*>(up)->m_strData.append(static_cast<const char*>(p), (size_t)n);
	return n;
}

SQInteger ReadBytes(SQUserPointer up, SQUserPointer p, SQInteger n)
{
	SBytes* b = static_cast<SBytes*>(up);
	size_t k = std::min(b->m_strData.size() - b->m_uPos, (size_t)n);
	if (k == 0)
		return -1;
	memcpy(p, b->m_strData.data() + b->m_uPos, k);
	b->m_uPos += k;
	return (SQInteger)k;
}

std::string Compiled(HSQUIRRELVM v, const std::string& src)
{
	SBytes out;
	EXPECT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), (SQInteger)src.size(), "chunk", SQTrue)));
	EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteBytes, &out)));
	sq_pop(v, 1);
	return out.m_strData;
}

// Where a function's code in the stream is exactly these instructions: their count, then each
// instruction's 8 bytes and its line (4 bytes, not compared). npos when no function has it.
size_t FindCode(const std::string& bytes, const std::vector<SInstr>& code)
{
	std::string count(4, '\0');
	for (int k = 0; k < 4; k++)
		count[(size_t)k] = (char)(code.size() >> (8 * k));
	for (size_t at = bytes.find(count); at != std::string::npos; at = bytes.find(count, at + 1))
	{
		bool bSame = at + 4 + 12 * code.size() <= bytes.size();
		for (size_t k = 0; bSame && k < code.size(); k++)
		{
			const SInstr& i = code[k];
			const unsigned char want[8] = {i.m_uOp,
			                               i.m_uFlags,
			                               (unsigned char)i.m_uA,
			                               (unsigned char)(i.m_uA >> 8),
			                               (unsigned char)i.m_uB,
			                               (unsigned char)(i.m_uB >> 8),
			                               (unsigned char)i.m_uC,
			                               (unsigned char)(i.m_uC >> 8)};
			bSame = memcmp(bytes.data() + at + 4 + 12 * k, want, 8) == 0;
		}
		if (bSame)
			return at;
	}
	return std::string::npos;
}

// Registers: 0 is this, 1 vargv, the script's locals from 2.
struct SProgram
{
	const char* m_szSource;
	std::vector<SInstr> m_Code; // of the chunk, or of the function it declares
} const PROGRAMS[] = {
    // a sum and a product land in the registers that want them, x + 2 is one instruction
    {"local a = 1;\nlocal b = a + 2;\na = b * a;\nreturn a;",
     {{LOADINT, 0, 2, 1, 0}, {ADDI, 0, 3, 2, 2}, {MUL, 0, 2, 3, 2}, {RETURN, 1, 2, 0, 0}, {RETURN, 0, 0, 0, 0}}},
    // a table with room for its one slot; a field read into a local; && jumps past its right side
    {"local t = {x = 1};\nlocal n = t.x;\nt.x += n;\nreturn n && t.x;",
     {{NEWTABLE, 0, 2, 1, 0},
      {LOADK, 0, 3, 0, 0},
      {LOADINT, 0, 4, 1, 0},
      {NEWSLOT, 0, 2, 3, 4},
      {GETK, 0, 3, 2, 0},
      {GETK, 0, 4, 2, 0},
      {ADD, 0, 5, 4, 3},
      {SETK, 0, 2, 0, 5},
      {MOVE, 0, 4, 3, 0},
      {JZ, 0, 4, 1, 0},
      {GETK, 0, 4, 2, 0},
      {RETURN, 1, 4, 0, 0},
      {RETURN, 0, 0, 0, 0}}},
    // a function's own code: an integer past 32 bits is a constant; x - 1 keeps a subtraction's
    // meaning (flag 1); a call returned at once is a tail call
    {"local k = 2;\nfunction f(n, m = k) {\n  if (n < 5000000000) return m;\n  return f(n - 1);\n}",
     {{LOADK, 0, 3, 0, 0},
      {LT, 0, 3, 1, 3},
      {JZ, 0, 3, 1, 0},
      {RETURN, 1, 2, 0, 0},
      {GETVAR, 0, 3, 1, 0},
      {MOVE, 0, 4, 0, 0},
      {ADDI, 1, 5, 1, 0xFFFF},
      {TAILCALL, 0, 3, 2, 0},
      {RETURN, 1, 3, 0, 0},
      {RETURN, 0, 0, 0, 0}}},
    // foreach skips the jump out while it iterates; the catch takes the exception in a register
    {"local s = 0;\nforeach (i, v in [1, 2]) s += v;\ntry { throw s; } catch (e) { s = e; }\nreturn s;",
     {{LOADINT, 0, 2, 0, 0},
      {NEWARRAY, 0, 3, 2, 0},
      {LOADINT, 0, 4, 1, 0},
      {APPEND, 0, 3, 4, 0},
      {LOADINT, 0, 4, 2, 0},
      {APPEND, 0, 3, 4, 0},
      {LOADNULL, 0, 4, 3, 0},
      {FOREACH, 0, 3, 4, 5},
      {JMP, 0, 0, 2, 0},
      {ADD, 0, 2, 2, 5},
      {JMP, 0, 0, 0xFFFC, 0xFFFF},
      {PUSHTRAP, 0, 3, 3, 0},
      {THROW, 0, 2, 0, 0},
      {POPTRAP, 0, 0, 1, 0},
      {JMP, 0, 0, 1, 0},
      {MOVE, 0, 2, 3, 0},
      {RETURN, 1, 2, 0, 0},
      {RETURN, 0, 0, 0, 0}}},
};
} // namespace

TEST(SquirrelBytecode, ProgramsCompileToTheirKnownInstructions)
{
	HSQUIRRELVM v = sq_open(1024);
	for (const SProgram& p : PROGRAMS)
		EXPECT_NE(FindCode(Compiled(v, p.m_szSource), p.m_Code), std::string::npos) << p.m_szSource;
	sq_close(v);
}

// Each kind of operand is checked as its opcode says: one instruction of a known program is
// damaged, and the stream is refused before anything runs.
TEST(SquirrelBytecode, ReaderRefusesOperandsOutsideTheFunction)
{
	struct SDamage
	{
		const char* m_szWhat;
		size_t m_uProgram, m_uInstr;
		int m_iOperand; // 0 A, 1 B, 2 C
		uint16_t m_uValue;
	} const cases[] = {
	    {"a register past the stack", 0, 2, 2, 5},
	    {"a constant that does not exist", 1, 4, 2, 1},
	    {"a name that is no string constant", 2, 4, 1, 0},
	    {"a call whose arguments pass the stack", 2, 7, 1, 4},
	    {"registers set to null past the stack", 3, 6, 1, 4},
	    {"a foreach whose iterator is past the stack", 3, 7, 2, 6},
	    {"a jump out of the function", 3, 8, 1, 100},
	    {"a catch register past the stack", 3, 11, 0, 7},
	};
	HSQUIRRELVM v = sq_open(1024);
	for (const SDamage& c : cases)
	{
		const SProgram& p = PROGRAMS[c.m_uProgram];
		std::string bytes = Compiled(v, p.m_szSource);
		size_t at = FindCode(bytes, p.m_Code);
		ASSERT_NE(at, std::string::npos) << c.m_szWhat;
		SBytes in{bytes, 0};
		ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, ReadBytes, &in))) << c.m_szWhat;
		sq_pop(v, 1);

		size_t pos = at + 4 + 12 * c.m_uInstr + 2 + 2 * (size_t)c.m_iOperand;
		bytes[pos] = (char)(c.m_uValue & 0xFF);
		bytes[pos + 1] = (char)(c.m_uValue >> 8);
		SBytes damaged{bytes, 0};
		EXPECT_TRUE(SQ_FAILED(sq_readclosure(v, ReadBytes, &damaged))) << c.m_szWhat;
		sq_getlasterror(v);
		const SQChar* err = "";
		sq_getstring(v, -1, &err);
		EXPECT_STREQ(err, "invalid or corrupted closure stream") << c.m_szWhat;
		sq_settop(v, 0);
	}
	sq_close(v);
}
