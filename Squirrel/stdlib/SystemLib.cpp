/*
 * Provides the script-visible system functions: environment lookup, shell commands, processor and
 * wall-clock time, file removal and renaming, and a broken-down date table. Each native reads its
 * arguments from stack slot 2 onward, since slot 1 holds 'this'. It returns 1 when it leaves a
 * result on top, or 0 so the script sees null, and it turns C library failures into script errors.
 * sqstd_register_systemlib hands the entry table to RegisterFunctions.
 */
#include "StdLib.h"

#include <sqstdsystem.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace SqStd
{
static SQInteger FunctionGetEnv(HSQUIRRELVM v)
{
	const SQChar* szName = nullptr;
	sq_getstring(v, 2, &szName);
	// A variable that is not set returns 0, so the script gets null, not an empty string.
	const char* szValue = getenv(szName);
	if (szValue == nullptr)
		return 0;
	sq_pushstring(v, szValue, -1);
	return 1;
}

static SQInteger FunctionSystem(HSQUIRRELVM v)
{
	const SQChar* szCommand = nullptr;
	sq_getstring(v, 2, &szCommand);
	// The status from system() is passed back unchanged; what it means depends on the platform.
	sq_pushinteger(v, system(szCommand));
	return 1;
}

static SQInteger FunctionClock(HSQUIRRELVM v)
{
	// Processor time in seconds: for example, 250000 ticks at a CLOCKS_PER_SEC of 1000000 gives
	// 0.25.
	sq_pushfloat(v, static_cast<SQFloat>(static_cast<double>(clock()) / CLOCKS_PER_SEC));
	return 1;
}

static SQInteger FunctionTime(HSQUIRRELVM v)
{
	sq_pushinteger(v, static_cast<SQInteger>(time(nullptr)));
	return 1;
}

static SQInteger FunctionRemove(HSQUIRRELVM v)
{
	const SQChar* szPath = nullptr;
	sq_getstring(v, 2, &szPath);
	if (remove(szPath) != 0)
		return sq_throwerror(v, _SC("remove() failed"));
	return 0;
}

static SQInteger FunctionRename(HSQUIRRELVM v)
{
	const SQChar *szOld = nullptr, *szNew = nullptr;
	sq_getstring(v, 2, &szOld);
	sq_getstring(v, 3, &szNew);
	if (rename(szOld, szNew) != 0)
		return sq_throwerror(v, _SC("rename() failed"));
	return 0;
}

static void SetIntegerSlot(HSQUIRRELVM v, const SQChar* szName, SQInteger iValue)
{
	sq_pushstring(v, szName, -1);
	sq_pushinteger(v, iValue);
	// The table must be on top before the call; sq_rawset pops the key and value and leaves the
	// table there for the next slot.
	sq_rawset(v, -3);
}

static SQInteger FunctionDate(HSQUIRRELVM v)
{
	time_t Time = time(nullptr);
	// Only 'u' selects UTC; the default 'l' and any other value mean local time.
	SQInteger iFormat = 'l';
	if (sq_gettop(v) > 1)
	{
		SQInteger iTime = 0;
		sq_getinteger(v, 2, &iTime);
		Time = static_cast<time_t>(iTime);
	}
	if (sq_gettop(v) > 2)
		sq_getinteger(v, 3, &iFormat);
	struct tm Date;
	struct tm* pDate = iFormat == 'u' ? gmtime_r(&Time, &Date) : localtime_r(&Time, &Date);
	if (pDate == nullptr)
		return sq_throwerror(v, _SC("crt api failure"));
	sq_newtable(v);
	SetIntegerSlot(v, _SC("sec"), Date.tm_sec);
	SetIntegerSlot(v, _SC("min"), Date.tm_min);
	SetIntegerSlot(v, _SC("hour"), Date.tm_hour);
	SetIntegerSlot(v, _SC("day"), Date.tm_mday);
	// The month stays 0-based as in struct tm, while the year is the full year: date(0,'u') gives
	// year 1970, month 0, day 1, hour 0.
	SetIntegerSlot(v, _SC("month"), Date.tm_mon);
	SetIntegerSlot(v, _SC("year"), static_cast<SQInteger>(Date.tm_year) + 1900);
	SetIntegerSlot(v, _SC("wday"), Date.tm_wday);
	SetIntegerSlot(v, _SC("yday"), Date.tm_yday);
	return 1;
}

static const FunctionEntry g_SystemGlobals[] = {
    {_SC("getenv"), FunctionGetEnv, 2, _SC(".s")}, {_SC("system"), FunctionSystem, 2, _SC(".s")},
    {_SC("clock"), FunctionClock, 0, nullptr},     {_SC("time"), FunctionTime, 1, nullptr},
    {_SC("remove"), FunctionRemove, 2, _SC(".s")}, {_SC("rename"), FunctionRename, 3, _SC(".ss")},
    {_SC("date"), FunctionDate, -1, _SC(".nn")},   {nullptr, nullptr, 0, nullptr},
};
} // namespace SqStd

SQRESULT sqstd_register_systemlib(HSQUIRRELVM v)
{
	SqStd::RegisterFunctions(v, SqStd::g_SystemGlobals);
	return SQ_OK;
}
