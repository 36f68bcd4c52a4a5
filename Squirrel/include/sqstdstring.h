// String library: format, strip family, split, escape, prefix tests and the regexp class.
#pragma once

#include <squirrel.h>

typedef struct SQRex SQRex;

typedef struct
{
	const SQChar* begin;
	SQInteger len;
} SQRexMatch;

SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error);
void sqstd_rex_free(SQRex* exp);
SQBool sqstd_rex_match(SQRex* exp, const SQChar* text);
SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin, const SQChar** out_end);
SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end, const SQChar** out_begin,
                             const SQChar** out_end);
SQInteger sqstd_rex_getsubexpcount(SQRex* exp);
SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp);

// Formats the arguments after nformatstringidx; the result lives in the VM's scratch pad.
SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output);

// Expects the table to register into on top of the stack.
SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);
