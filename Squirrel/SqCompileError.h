// The texts of compile errors, each written once here: scripts and tools match on them word for word.
#pragma once

#include <string>

enum class ESqCompileError
{
	// lexical
	COMMENT_UNFINISHED,
	DOUBLE_DOT,
	INVALID_CHARACTER,
	CONTROL_CHARACTER,
	STRING_CUT,
	STRING_UNFINISHED,
	STRING_NEWLINE,
	HEX_DIGIT_EXPECTED,
	ESCAPE_UNKNOWN,
	CHAR_EMPTY,
	CHAR_TOO_LONG,
	HEX_TOO_LONG,
	OCTAL_INVALID,
	EXPONENT_EXPECTED,
	// syntax
	STATEMENT_END_EXPECTED,
	EXPRESSION_EXPECTED,
	ARGUMENT_EXPECTED,
	PARAMETER_END_EXPECTED,
	VARARGS_WITH_DEFAULTS,
	INDEX_AFTER_NEWLINE,
	BREAK_OUTSIDE_LOOP,
	CONTINUE_OUTSIDE_LOOP,
	CLASS_IN_LOCAL,
	CLASS_NAME_INVALID,
	SCALAR_EXPECTED,
	SCALAR_OR_STRING_EXPECTED,
	// targets of assignment, increment and delete
	ASSIGN_INVALID,
	BASE_ASSIGNED,
	LOCAL_NEWSLOT,
	INCDEC_INVALID,
	DELETE_LOCAL,
	DELETE_INVALID,
	// limits and state
	TOO_MANY_LOCALS,
	TOO_MANY_CONSTANTS,
	NESTED_TOO_DEEPLY,
	CONST_TABLE_INVALID,
};

const char* SqCompileErrorText(ESqCompileError eError);
// "expected 'X'", X being a token's text.
std::string SqExpectedText(const char* szToken);
// An enum member that does not exist.
std::string SqInvalidConstantText(const std::string& strEnum, const std::string& strMember);
