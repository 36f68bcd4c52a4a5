// Runs one Squirrel script the way the language's stock command-line interpreter does
// (`sqrun [-d] FILE [ARGS...]`), so that the engine's output can be compared with other
// interpreters': print() to stdout, an uncaught error and its call stack to stderr, a compile
// error as "Error [...]" on stdout with exit code 254, and an integer returned by the script as
// the exit code.
#include <sqstdaux.h>
#include <sqstdblob.h>
#include <sqstdio.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>
#include <squirrel.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

static void PrintOut(HSQUIRRELVM, const SQChar* szFormat, ...)
{
	va_list Args;
	va_start(Args, szFormat);
	vfprintf(stdout, szFormat, Args);
	va_end(Args);
}

static void PrintErr(HSQUIRRELVM, const SQChar* szFormat, ...)
{
	va_list Args;
	va_start(Args, szFormat);
	vfprintf(stderr, szFormat, Args);
	va_end(Args);
}

int main(int argc, char** argv)
{
	int iArg = 1;
	bool bDebug = false;
	if (iArg < argc && strcmp(argv[iArg], "-d") == 0)
	{
		bDebug = true;
		++iArg;
	}
	if (iArg >= argc)
	{
		fprintf(stderr, "usage: sqrun [-d] FILE [ARGS...]\n");
		return 1;
	}

	HSQUIRRELVM v = sq_open(1024);
	sq_setprintfunc(v, PrintOut, PrintErr);
	sq_enabledebuginfo(v, bDebug ? SQTrue : SQFalse);
	sq_pushroottable(v);
	sqstd_register_bloblib(v);
	sqstd_register_iolib(v);
	sqstd_register_systemlib(v);
	sqstd_register_mathlib(v);
	sqstd_register_stringlib(v);
	sqstd_seterrorhandlers(v);

	int iExitCode = 0;
	if (SQ_SUCCEEDED(sqstd_loadfile(v, argv[iArg], SQTrue)))
	{
		sq_pushroottable(v);
		for (int i = iArg + 1; i < argc; ++i)
			sq_pushstring(v, argv[i], -1);
		if (SQ_SUCCEEDED(sq_call(v, argc - iArg, SQTrue, SQTrue)) && sq_gettype(v, -1) == OT_INTEGER)
		{
			SQInteger iResult = 0;
			sq_getinteger(v, -1, &iResult);
			iExitCode = static_cast<int>(iResult);
		}
	}
	else
	{
		const SQChar* szError = nullptr;
		sq_getlasterror(v);
		if (SQ_SUCCEEDED(sq_getstring(v, -1, &szError)))
			printf("Error [%s]\n", szError);
		iExitCode = 254;
	}
	fflush(stdout);
	sq_close(v);
	return iExitCode;
}
