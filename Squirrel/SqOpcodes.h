// Instruction set of the Squirrel VM: register machine, one 8-byte instruction each.
#pragma once

enum ESqOpcode
{
	OP_LOADK,     // A = K[B]
	OP_LOADINT,   // A = sBx
	OP_LOADNULL,  // A .. A+B-1 = null
	OP_LOADBOOL,  // A = B != 0
	OP_MOVE,      // A = B
	OP_GETOUTER,  // A = outer[B]
	OP_SETOUTER,  // outer[A] = B
	OP_GETVAR,    // A = this[K[B]] or root[K[B]]
	OP_SETVAR,    // this[K[A]] or root[K[A]] = B
	OP_GETROOT,   // A = root table
	OP_GET,       // A = B[C]
	OP_GETK,      // A = B[K[C]]
	OP_SET,       // A[B] = C
	OP_SETK,      // A[K[B]] = C
	OP_NEWSLOT,   // A[B] <- C
	OP_NEWMEMBER, // class A: key B, value B+1, attributes B+2; flags 1 static, 2 has attributes
	OP_DELETE,    // A = delete B[C]
	OP_ADD,
	OP_SUB,
	OP_MUL,
	OP_DIV,
	OP_MOD,
	OP_BAND,
	OP_BOR,
	OP_BXOR,
	OP_SHL,
	OP_SHR,
	OP_USHR,
	OP_ADDI, // A = B + (int16)C; flags 1: written as B - (-C)
	OP_NEG,
	OP_BNOT,
	OP_NOT,
	OP_EQ,
	OP_NE,
	OP_LT,
	OP_LE,
	OP_GT,
	OP_GE,
	OP_CMP3,
	OP_JMP,      // pc += sBx
	OP_JZ,       // if !A: pc += sBx (sBx in B,C)
	OP_JNZ,      // if A: pc += sBx
	OP_JLT,      // if !(A < B): pc += (int16)C  (fused loop test)
	OP_CALL,     // A = A(A+1 .. A+B-1)
	OP_TAILCALL, // return A(A+1 .. A+B-1)
	OP_RETURN,   // return A if flags&1
	OP_CLOSURE,  // A = closure of function B, default values from C
	OP_NEWTABLE,
	OP_NEWARRAY,
	OP_APPEND,   // A.append(B)
	OP_NEWCLASS, // A = class extends B (0xFFFF none), attributes C (0xFFFF none)
	OP_TYPEOF,
	OP_INSTANCEOF, // A = B instanceof C
	OP_IN,         // A = B in C
	OP_CLONE,
	OP_FOREACH,  // container A; key B, value C, iterator C+1; skips the next JMP while iterating
	OP_PUSHTRAP, // exception into A, catch at pc + sBx
	OP_POPTRAP,  // drop B traps
	OP_THROW,
	OP_YIELD,
	OP_RESUME,
	OP_GETBASE,
	OP_CLOSE, // close outers from register A up
	OP_LINE,  // a statement on line B starts (debug information): the debug hook's line event
	OP_COUNT
};
