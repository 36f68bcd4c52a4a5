// Instruction set of the Squirrel VM: register machine, one 8-byte instruction each. Every fact of
// an opcode is in its row of SQ_OPCODES, the one list that the enum, the interpreter's handler
// table, the closure reader's operand checks, the compiler and the arithmetic all read.
#pragma once

#include "SqObjects.h"

#include <cstdint>

// What an operand names. A closure read from a stream is checked against these before it runs.
enum ESqOperand : uint8_t
{
	OPND_NONE,     // nothing, or a plain number (a count, a line, an immediate, flags)
	OPND_REG,      // a register
	OPND_REG_OPT,  // a register, or 0xFFFF for none
	OPND_REG2,     // two registers from here
	OPND_REG3,     // three registers from here
	OPND_REGS_B,   // registers from here, as many as B says
	OPND_CALL,     // the callee's register and its arguments', B in all (at least the callee)
	OPND_DEFAULTS, // registers from here holding the default values of function B
	OPND_CONST,    // a constant
	OPND_KEY,      // a constant that is a string
	OPND_OUTER,    // a free variable
	OPND_FUNC,     // a function of the prototype
	OPND_JUMP,     // sBx (B and C as one): how far from the next instruction a jump lands
	OPND_JUMP16,   // (int16)C: how far from the next instruction a jump lands
};

// What the compiler and the reader may rely on beyond the operands.
enum ESqOpFlags : uint8_t
{
	OPF_NONE = 0,
	OPF_RETARGET = 1, // its one result, in register A, may be written by the compiler straight where it is wanted
	OPF_SKIPS = 2,    // may skip the instruction after it, which therefore exists
};

// The operators that SQVM::Arith carries out.
enum ESqArith : uint8_t
{
	ARITH_NONE,
	ARITH_NUMBER,  // integers, floats, a string with + and the metamethod of a table, instance or userdata
	ARITH_INTEGER, // integers only
};

// clang-format off
// name, operands A B C, flags, arithmetic, its metamethod, its symbol in error texts. A new opcode
// goes at the end: compiled closures number opcodes by their row.
#define SQ_OPCODES(X)                                                                                                  \
	X(LOADK,      OPND_REG,      OPND_CONST,    OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A = K[B] */ \
	X(LOADINT,    OPND_REG,      OPND_NONE,     OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A = sBx */ \
	X(LOADNULL,   OPND_REGS_B,   OPND_NONE,     OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A .. A+B-1 = null */ \
	X(LOADBOOL,   OPND_REG,      OPND_NONE,     OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A = B != 0 */ \
	X(MOVE,       OPND_REG,      OPND_REG,      OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A = B */ \
	X(GETOUTER,   OPND_REG,      OPND_OUTER,    OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A = outer[B] */ \
	X(SETOUTER,   OPND_OUTER,    OPND_REG,      OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* outer[A] = B */ \
	X(GETVAR,     OPND_REG,      OPND_KEY,      OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A = this[K[B]] or root[K[B]] */ \
	X(SETVAR,     OPND_KEY,      OPND_REG,      OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* this[K[A]] or root[K[A]] = B */ \
	X(GETROOT,    OPND_REG,      OPND_NONE,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* A = root table */ \
	X(GET,        OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A = B[C] */ \
	X(GETK,       OPND_REG,      OPND_REG,      OPND_CONST,    OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A = B[K[C]] */ \
	X(SET,        OPND_REG,      OPND_REG,      OPND_REG,      OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* A[B] = C */ \
	X(SETK,       OPND_REG,      OPND_CONST,    OPND_REG,      OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* A[K[B]] = C */ \
	X(NEWSLOT,    OPND_REG,      OPND_REG,      OPND_REG,      OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* A[B] <- C */ \
	X(NEWMEMBER,  OPND_REG,      OPND_REG3,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* class A: key B, value B+1, attributes B+2; flags 1 static, 2 has attributes */ \
	X(DELETE,     OPND_REG,      OPND_REG,      OPND_REG,      OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* A = delete B[C] */ \
	X(ADD,        OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NUMBER,  MT_ADD,    '+') \
	X(SUB,        OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NUMBER,  MT_SUB,    '-') \
	X(MUL,        OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NUMBER,  MT_MUL,    '*') \
	X(DIV,        OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NUMBER,  MT_DIV,    '/') \
	X(MOD,        OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NUMBER,  MT_MODULO, '%') \
	X(BAND,       OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_INTEGER, MT_COUNT,  0) \
	X(BOR,        OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_INTEGER, MT_COUNT,  0) \
	X(BXOR,       OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_INTEGER, MT_COUNT,  0) \
	X(SHL,        OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_INTEGER, MT_COUNT,  0) \
	X(SHR,        OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_INTEGER, MT_COUNT,  0) \
	X(USHR,       OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_INTEGER, MT_COUNT,  0) \
	X(ADDI,       OPND_REG,      OPND_REG,      OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A = B + (int16)C; flags 1: written as B - (-C) */ \
	X(NEG,        OPND_REG,      OPND_REG,      OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(BNOT,       OPND_REG,      OPND_REG,      OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(NOT,        OPND_REG,      OPND_REG,      OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(EQ,         OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(NE,         OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(LT,         OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(LE,         OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(GT,         OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(GE,         OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(CMP3,       OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(JMP,        OPND_NONE,     OPND_JUMP,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* pc += sBx */ \
	X(JZ,         OPND_REG,      OPND_JUMP,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* if !A: pc += sBx */ \
	X(JNZ,        OPND_REG,      OPND_JUMP,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* if A: pc += sBx */ \
	X(JLT,        OPND_REG,      OPND_REG,      OPND_JUMP16,   OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* if !(A < B): pc += (int16)C (fused loop test) */ \
	X(CALL,       OPND_CALL,     OPND_NONE,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* A = A(A+1 .. A+B-1) */ \
	X(TAILCALL,   OPND_CALL,     OPND_NONE,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* return A(A+1 .. A+B-1) */ \
	X(RETURN,     OPND_REG,      OPND_NONE,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* return A if flags&1 */ \
	X(CLOSURE,    OPND_REG,      OPND_FUNC,     OPND_DEFAULTS, OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* A = closure of function B, default values from C */ \
	X(NEWTABLE,   OPND_REG,      OPND_NONE,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* A = table with room for B slots */ \
	X(NEWARRAY,   OPND_REG,      OPND_NONE,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* A = array with room for B items */ \
	X(APPEND,     OPND_REG,      OPND_REG,      OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* A.append(B) */ \
	X(NEWCLASS,   OPND_REG,      OPND_REG_OPT,  OPND_REG_OPT,  OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* A = class extends B, attributes C */ \
	X(TYPEOF,     OPND_REG,      OPND_REG,      OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(INSTANCEOF, OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A = B instanceof C */ \
	X(IN,         OPND_REG,      OPND_REG,      OPND_REG,      OPF_RETARGET, ARITH_NONE, MT_COUNT, 0)    /* A = B in C */ \
	X(CLONE,      OPND_REG,      OPND_REG,      OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(FOREACH,    OPND_REG,      OPND_REG,      OPND_REG2,     OPF_SKIPS,    ARITH_NONE, MT_COUNT, 0)    /* container A; key B, value C, iterator C+1; skips the next JMP while iterating */ \
	X(PUSHTRAP,   OPND_REG,      OPND_JUMP,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* exception into A, catch at pc + sBx */ \
	X(POPTRAP,    OPND_NONE,     OPND_NONE,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* drop B traps */ \
	X(THROW,      OPND_REG,      OPND_NONE,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0) \
	X(YIELD,      OPND_REG,      OPND_NONE,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0) \
	X(RESUME,     OPND_REG,      OPND_REG,      OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0) \
	X(GETBASE,    OPND_REG,      OPND_NONE,     OPND_NONE,     OPF_RETARGET, ARITH_NONE, MT_COUNT, 0) \
	X(CLOSE,      OPND_REG,      OPND_NONE,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* close outers from register A up */ \
	X(LINE,       OPND_NONE,     OPND_NONE,     OPND_NONE,     OPF_NONE,     ARITH_NONE, MT_COUNT, 0)    /* a statement on line B starts (debug information): the debug hook's line event */
// clang-format on

#define SQ_OPCODE_ENUM(name, ...) OP_##name,
enum ESqOpcode
{
	SQ_OPCODES(SQ_OPCODE_ENUM) OP_COUNT
};
#undef SQ_OPCODE_ENUM

struct SqOpcodeInfo
{
	ESqOperand m_eA, m_eB, m_eC;
	uint8_t m_uFlags;
	ESqArith m_eArith;
	ESqMeta m_eMeta; // MT_COUNT: none
	char m_cSymbol;
};

#define SQ_OPCODE_INFO(name, a, b, c, flags, arith, meta, symbol) {a, b, c, flags, arith, meta, symbol},
inline constexpr SqOpcodeInfo SQ_OPCODE_INFOS[OP_COUNT] = {SQ_OPCODES(SQ_OPCODE_INFO)};
#undef SQ_OPCODE_INFO

inline constexpr const SqOpcodeInfo& SqOpInfo(int op)
{
	return SQ_OPCODE_INFOS[op];
}
