/*
 * Turns compiler error codes and token names into the human-readable message text the compiler
 * reports. SqCompileErrorText gives a fixed message for each enum code. The two string builders
 * cover messages that depend on a token or a constant's name, so they return a newly built
 * std::string.
 */
#include "SqCompileError.h"

// Each listed code maps to a string literal with static storage, so the returned pointer stays
// valid for the whole program and the caller must not free it.
const char* SqCompileErrorText(ESqCompileError eError)
{
	switch (eError)
	{
	case ESqCompileError::COMMENT_UNFINISHED:
		return "missing \"*/\" in comment";
	case ESqCompileError::DOUBLE_DOT:
		return "invalid token '..'";
	case ESqCompileError::INVALID_CHARACTER:
		return "Invalid character";
	case ESqCompileError::CONTROL_CHARACTER:
		return "unexpected character(control)";
	case ESqCompileError::STRING_CUT:
		return "error parsing the string";
	case ESqCompileError::STRING_UNFINISHED:
		return "unfinished string";
	case ESqCompileError::STRING_NEWLINE:
		return "newline in a constant";
	case ESqCompileError::HEX_DIGIT_EXPECTED:
		return "hexadecimal number expected";
	case ESqCompileError::ESCAPE_UNKNOWN:
		return "unrecognised escaper char";
	case ESqCompileError::CHAR_EMPTY:
		return "empty constant";
	case ESqCompileError::CHAR_TOO_LONG:
		return "constant too long";
	case ESqCompileError::HEX_TOO_LONG:
		return "too many digits for an Hex number";
	case ESqCompileError::OCTAL_INVALID:
		return "invalid octal number";
	case ESqCompileError::EXPONENT_EXPECTED:
		return "exponent expected";
	case ESqCompileError::STATEMENT_END_EXPECTED:
		return "end of statement expected (; or lf)";
	case ESqCompileError::EXPRESSION_EXPECTED:
		return "expression expected";
	case ESqCompileError::ARGUMENT_EXPECTED:
		return "expression expected, found ')'";
	case ESqCompileError::PARAMETER_END_EXPECTED:
		return "expected ')' or ','";
	case ESqCompileError::VARARGS_WITH_DEFAULTS:
		return "function with default parameters cannot have variable number of parameters";
	case ESqCompileError::INDEX_AFTER_NEWLINE:
		return "cannot brake deref/or comma needed after [exp]=exp slot declaration";
	case ESqCompileError::BREAK_OUTSIDE_LOOP:
		return "'break' has to be in a loop block";
	case ESqCompileError::CONTINUE_OUTSIDE_LOOP:
		return "'continue' has to be in a loop block";
	case ESqCompileError::CLASS_IN_LOCAL:
		return "cannot create a class in a local with the syntax(class <local>)";
	case ESqCompileError::CLASS_NAME_INVALID:
		return "invalid class name";
	case ESqCompileError::SCALAR_EXPECTED:
		return "scalar expected : integer,float";
	case ESqCompileError::SCALAR_OR_STRING_EXPECTED:
		return "scalar expected : integer,float or string";
	case ESqCompileError::ASSIGN_INVALID:
		return "can't assign expression";
	case ESqCompileError::BASE_ASSIGNED:
		return "'base' cannot be modified";
	case ESqCompileError::LOCAL_NEWSLOT:
		return "can't 'create' a local slot";
	case ESqCompileError::INCDEC_INVALID:
		return "can't '++' or '--' an expression";
	case ESqCompileError::DELETE_LOCAL:
		return "cannot delete an (outer) local";
	case ESqCompileError::DELETE_INVALID:
		return "can't delete an expression";
	case ESqCompileError::TOO_MANY_LOCALS:
		return "too many locals or temporaries";
	case ESqCompileError::TOO_MANY_CONSTANTS:
		return "too many constants";
	case ESqCompileError::NESTED_TOO_DEEPLY:
		return "expression or block nested too deeply";
	case ESqCompileError::CONST_TABLE_INVALID:
		return "the constant table is not a table";
	}
	// An enum value not matched by any case, such as an integer cast into the enum, falls through
	// to an empty string rather than null, so the result can always be printed or concatenated.
	return "";
}

// Builds the message by plain concatenation; for example, szToken ")" yields "expected ')'".
// szToken must point to a null-terminated string, because appending a null pointer to std::string
// is undefined.
std::string SqExpectedText(const char* szToken)
{
	return std::string("expected '") + szToken + "'";
}

// Joins the enum and member names with a dot inside brackets; for example, "Color" and "Red"
// produce "invalid constant [Color.Red]". Empty names are joined as they are.
std::string SqInvalidConstantText(const std::string& strEnum, const std::string& strMember)
{
	return "invalid constant [" + strEnum + "." + strMember + "]";
}
