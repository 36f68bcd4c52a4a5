/*
 * Installs default error reporting for a VM. Compile errors print their source, line, column and
 * message. Runtime errors print the message, then every reachable call frame, then each frame's
 * locals. All output goes through the VM's error print function, so nothing is printed when that
 * function is null.
 */
#include <sqstdaux.h>

namespace SqStd
{
// How the call-stack dump shows a local: scalars by value, everything else by its kind.
static void PrintLocal(HSQUIRRELVM v, SQPRINTFUNCTION pError, const SQChar* szName)
{
	SQInteger iValue = 0;
	SQFloat fValue = 0;
	SQBool bValue = SQFalse;
	const SQChar* szValue = nullptr;
	// Reads the value the caller pushed at the stack top; sqstd_printcallstack pops it after this
	// returns.
	switch (sq_gettype(v, -1))
	{
	case OT_NULL:
		pError(v, _SC("[%s] NULL\n"), szName);
		return;
	case OT_INTEGER:
		sq_getinteger(v, -1, &iValue);
		pError(v, _SC("[%s] %lld\n"), szName, static_cast<long long>(iValue));
		return;
	case OT_FLOAT:
		sq_getfloat(v, -1, &fValue);
		pError(v, _SC("[%s] %.14g\n"), szName, static_cast<double>(fValue));
		return;
	case OT_BOOL:
		sq_getbool(v, -1, &bValue);
		pError(v, _SC("[%s] %s\n"), szName, bValue ? _SC("true") : _SC("false"));
		return;
	case OT_STRING:
		sq_getstring(v, -1, &szValue);
		pError(v, _SC("[%s] \"%s\"\n"), szName, szValue);
		return;
	// Non-scalar kinds only set a label and share the single print after the switch.
	case OT_TABLE:
		szValue = _SC("TABLE");
		break;
	case OT_ARRAY:
		szValue = _SC("ARRAY");
		break;
	case OT_CLOSURE:
		szValue = _SC("CLOSURE");
		break;
	case OT_NATIVECLOSURE:
		szValue = _SC("NATIVECLOSURE");
		break;
	case OT_GENERATOR:
		szValue = _SC("GENERATOR");
		break;
	case OT_USERDATA:
		szValue = _SC("USERDATA");
		break;
	case OT_USERPOINTER:
		szValue = _SC("USERPOINTER");
		break;
	case OT_THREAD:
		szValue = _SC("THREAD");
		break;
	case OT_CLASS:
		szValue = _SC("CLASS");
		break;
	case OT_INSTANCE:
		szValue = _SC("INSTANCE");
		break;
	case OT_WEAKREF:
		szValue = _SC("WEAKREF");
		break;
	default:
		szValue = _SC("UNKNOWN");
		break;
	}
	pError(v, _SC("[%s] %s\n"), szName, szValue);
}

static SQInteger FunctionRuntimeError(HSQUIRRELVM v)
{
	SQPRINTFUNCTION pError = sq_geterrorfunc(v);
	const SQChar* szError = nullptr;
	// Stack index 2 is the first argument after `this`, the error value; an error that is not a
	// string prints as unknown.
	if (pError != nullptr && sq_gettop(v) >= 2 && SQ_SUCCEEDED(sq_getstring(v, 2, &szError)))
		pError(v, _SC("\nAN ERROR HAS OCCURED [%s]\n"), szError);
	else if (pError != nullptr)
		pError(v, _SC("\nAN ERROR HAS OCCURED [unknown]\n"));
	sqstd_printcallstack(v);
	// Returning 0 leaves no return value on the stack.
	return 0;
}

static void CompileError(HSQUIRRELVM v, const SQChar* szDescription, const SQChar* szSource, SQInteger iLine,
                         SQInteger iColumn)
{
	SQPRINTFUNCTION pError = sq_geterrorfunc(v);
	if (pError != nullptr)
		pError(v, _SC("%s line = (%lld) column = (%lld) : error %s\n"), szSource, static_cast<long long>(iLine),
		       static_cast<long long>(iColumn), szDescription);
}
} // namespace SqStd

void sqstd_printcallstack(HSQUIRRELVM v)
{
	using namespace SqStd;
	SQPRINTFUNCTION pError = sq_geterrorfunc(v);
	if (pError == nullptr)
		return;
	pError(v, _SC("\nCALLSTACK\n"));
	SQStackInfos Infos;
	// Starts at level 1, skipping level 0. When the loop ends, iLevel is one past the last frame
	// found, and that bounds the locals pass below.
	SQInteger iLevel = 1;
	for (; SQ_SUCCEEDED(sq_stackinfos(v, iLevel, &Infos)); ++iLevel)
	{
		const SQChar* szFunction = Infos.funcname != nullptr ? Infos.funcname : _SC("unknown");
		const SQChar* szSource = Infos.source != nullptr ? Infos.source : _SC("unknown");
		pError(v, _SC("*FUNCTION [%s()] %s line [%lld]\n"), szFunction, szSource, static_cast<long long>(Infos.line));
	}
	pError(v, _SC("\nLOCALS\n"));
	// For example, frames found at levels 1 to 3 leave iLevel at 4, so locals are listed for
	// levels 1, 2 and 3.
	for (SQInteger iFrame = 1; iFrame < iLevel; ++iFrame)
	{
		for (SQUnsignedInteger iSeq = 0;; ++iSeq)
		{
			// On success sq_getlocal pushes the local's value and returns its name; past the last
			// local it returns null and pushes nothing, which is why only found locals are popped.
			const SQChar* szName = sq_getlocal(v, static_cast<SQUnsignedInteger>(iFrame), iSeq);
			if (szName == nullptr)
				break;
			PrintLocal(v, pError, szName);
			sq_pop(v, 1);
		}
	}
}

void sqstd_seterrorhandlers(HSQUIRRELVM v)
{
	sq_setcompilererrorhandler(v, SqStd::CompileError);
	// A native closure with no free variables; sq_seterrorhandler takes it from the stack top.
	sq_newclosure(v, SqStd::FunctionRuntimeError, 0);
	sq_seterrorhandler(v);
}
