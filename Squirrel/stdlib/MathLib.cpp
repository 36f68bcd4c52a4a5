/*
 * Registers the math functions as script globals. The unary and binary wrapper templates read
 * numeric arguments, with integers converted to SQFloat, and push the result of the matching std
 * function. Also registers srand and rand over the C library's generator, a 32-bit integer abs,
 * and the RAND_MAX and PI constants.
 */
#include "StdLib.h"

#include <sqstdmath.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace SqStd
{
// The type mask allows an integer or a float; an integer is converted explicitly, and a float is
// read as it is.
static SQFloat GetNumber(HSQUIRRELVM v, SQInteger idx)
{
	if (sq_gettype(v, idx) == OT_INTEGER)
	{
		SQInteger iValue = 0;
		sq_getinteger(v, idx, &iValue);
		return static_cast<SQFloat>(iValue);
	}
	SQFloat fValue = 0;
	sq_getfloat(v, idx, &fValue);
	return fValue;
}

// One instance per function pointer gives each table entry its own native function.
template <SQFloat (*Function)(SQFloat)> static SQInteger FunctionUnary(HSQUIRRELVM v)
{
	sq_pushfloat(v, Function(GetNumber(v, 2)));
	return 1;
}

template <SQFloat (*Function)(SQFloat, SQFloat)> static SQInteger FunctionBinary(HSQUIRRELVM v)
{
	sq_pushfloat(v, Function(GetNumber(v, 2), GetNumber(v, 3)));
	return 1;
}

// The library computes in the VM's float type, like the C runtime's single-precision routines.
static SQFloat Sqrt(SQFloat x)
{
	return std::sqrt(x);
}
static SQFloat Sin(SQFloat x)
{
	return std::sin(x);
}
static SQFloat Cos(SQFloat x)
{
	return std::cos(x);
}
static SQFloat Asin(SQFloat x)
{
	return std::asin(x);
}
static SQFloat Acos(SQFloat x)
{
	return std::acos(x);
}
static SQFloat Log(SQFloat x)
{
	return std::log(x);
}
static SQFloat Log10(SQFloat x)
{
	return std::log10(x);
}
static SQFloat Tan(SQFloat x)
{
	return std::tan(x);
}
static SQFloat Atan(SQFloat x)
{
	return std::atan(x);
}
static SQFloat Atan2(SQFloat y, SQFloat x)
{
	return std::atan2(y, x);
}
static SQFloat Pow(SQFloat x, SQFloat y)
{
	return std::pow(x, y);
}
static SQFloat Floor(SQFloat x)
{
	return std::floor(x);
}
static SQFloat Ceil(SQFloat x)
{
	return std::ceil(x);
}
static SQFloat Exp(SQFloat x)
{
	return std::exp(x);
}
static SQFloat Fabs(SQFloat x)
{
	return std::fabs(x);
}

static SQInteger FunctionSrand(HSQUIRRELVM v)
{
	SQInteger iSeed = 0;
	sq_getinteger(v, 2, &iSeed);
	// The seed is cut to unsigned int; the same seed repeats the same rand() sequence.
	srand(static_cast<unsigned int>(iSeed));
	return 0;
}

// Scripts are given RAND_MAX as the fixed constant below, so a C library with a smaller RAND_MAX
// would never reach it and fails this check.
static_assert(RAND_MAX == 2147483647, "rand() must cover the RAND_MAX scripts see");

static SQInteger FunctionRand(HSQUIRRELVM v)
{
	sq_pushinteger(v, rand());
	return 1;
}

static SQInteger FunctionAbs(HSQUIRRELVM v)
{
	// abs works on a 32-bit int: the value is cut to 32 bits first, and the smallest 32-bit int
	// stays itself (its magnitude does not fit), as the language's own abs gives it.
	SQInteger iValue = 0;
	if (sq_gettype(v, 2) == OT_FLOAT)
	{
		SQFloat fValue = 0;
		sq_getfloat(v, 2, &fValue);
		// A float argument is truncated toward zero first: -3.7 becomes -3.
		iValue = static_cast<SQInteger>(fValue);
	}
	else
		sq_getinteger(v, 2, &iValue);
	// Keeps the low 32 bits: 0x100000005 becomes 5.
	int32_t iCut = static_cast<int32_t>(static_cast<uint32_t>(iValue));
	// Negating in unsigned arithmetic avoids signed overflow. -5 gives 5, and -2147483648 comes
	// back as itself.
	sq_pushinteger(v, iCut < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(iCut)) : iCut);
	return 1;
}

// rand takes only "this" and has no type mask, so its argument types are not checked.
static const FunctionEntry g_MathGlobals[] = {
    {_SC("sqrt"), FunctionUnary<Sqrt>, 2, _SC(".n")},
    {_SC("sin"), FunctionUnary<Sin>, 2, _SC(".n")},
    {_SC("cos"), FunctionUnary<Cos>, 2, _SC(".n")},
    {_SC("asin"), FunctionUnary<Asin>, 2, _SC(".n")},
    {_SC("acos"), FunctionUnary<Acos>, 2, _SC(".n")},
    {_SC("log"), FunctionUnary<Log>, 2, _SC(".n")},
    {_SC("log10"), FunctionUnary<Log10>, 2, _SC(".n")},
    {_SC("tan"), FunctionUnary<Tan>, 2, _SC(".n")},
    {_SC("atan"), FunctionUnary<Atan>, 2, _SC(".n")},
    {_SC("atan2"), FunctionBinary<Atan2>, 3, _SC(".nn")},
    {_SC("pow"), FunctionBinary<Pow>, 3, _SC(".nn")},
    {_SC("floor"), FunctionUnary<Floor>, 2, _SC(".n")},
    {_SC("ceil"), FunctionUnary<Ceil>, 2, _SC(".n")},
    {_SC("exp"), FunctionUnary<Exp>, 2, _SC(".n")},
    {_SC("srand"), FunctionSrand, 2, _SC(".n")},
    {_SC("rand"), FunctionRand, 1, nullptr},
    {_SC("fabs"), FunctionUnary<Fabs>, 2, _SC(".n")},
    {_SC("abs"), FunctionAbs, 2, _SC(".n")},
    {nullptr, nullptr, 0, nullptr},
};
} // namespace SqStd

using namespace SqStd;

SQRESULT sqstd_register_mathlib(HSQUIRRELVM v)
{
	RegisterFunctions(v, g_MathGlobals);
	sq_pushstring(v, _SC("RAND_MAX"), -1);
	// Must equal the value the static_assert checks.
	sq_pushinteger(v, 2147483647);
	sq_newslot(v, -3, SQFalse);
	sq_pushstring(v, _SC("PI"), -1);
	// The constant is narrowed to SQFloat, so with a single-precision SQFloat PI has float
	// precision.
	sq_pushfloat(v, static_cast<SQFloat>(3.14159265358979323846));
	sq_newslot(v, -3, SQFalse);
	return SQ_OK;
}
