#include <sqstdaux.h>

namespace SqStd
{
static const SQChar* TypeName(HSQUIRRELVM v, SQInteger idx)
{
	switch (sq_gettype(v, idx))
	{
	case OT_NULL:
		return _SC("null");
	case OT_INTEGER:
		return _SC("integer");
	case OT_FLOAT:
		return _SC("float");
	case OT_BOOL:
		return _SC("bool");
	case OT_STRING:
		return _SC("string");
	case OT_TABLE:
		return _SC("table");
	case OT_ARRAY:
		return _SC("array");
	case OT_CLOSURE:
		return _SC("function");
	case OT_NATIVECLOSURE:
		return _SC("native function");
	case OT_GENERATOR:
		return _SC("generator");
	case OT_USERDATA:
		return _SC("userdata");
	case OT_USERPOINTER:
		return _SC("userpointer");
	case OT_THREAD:
		return _SC("thread");
	case OT_CLASS:
		return _SC("class");
	case OT_INSTANCE:
		return _SC("instance");
	case OT_WEAKREF:
		return _SC("weakref");
	default:
		return _SC("unknown");
	}
}

static SQInteger FunctionRuntimeError(HSQUIRRELVM v)
{
	SQPRINTFUNCTION pError = sq_geterrorfunc(v);
	const SQChar* szError = nullptr;
	if (pError != nullptr && sq_gettop(v) >= 2 && SQ_SUCCEEDED(sq_getstring(v, 2, &szError)))
		pError(v, _SC("\nerror: %s\n"), szError);
	else if (pError != nullptr)
		pError(v, _SC("\nerror: (%s)\n"), sq_gettop(v) >= 2 ? TypeName(v, 2) : _SC("null"));
	sqstd_printcallstack(v);
	return 0;
}

static void CompileError(HSQUIRRELVM v, const SQChar* szDescription, const SQChar* szSource, SQInteger iLine,
                         SQInteger iColumn)
{
	SQPRINTFUNCTION pError = sq_geterrorfunc(v);
	if (pError != nullptr)
		pError(v, _SC("%s line %lld column %lld: %s\n"), szSource, static_cast<long long>(iLine),
		       static_cast<long long>(iColumn), szDescription);
}
} // namespace SqStd

void sqstd_printcallstack(HSQUIRRELVM v)
{
	using namespace SqStd;
	SQPRINTFUNCTION pError = sq_geterrorfunc(v);
	if (pError == nullptr)
		return;
	pError(v, _SC("call stack:\n"));
	SQStackInfos Infos;
	for (SQInteger iLevel = 1; SQ_SUCCEEDED(sq_stackinfos(v, iLevel, &Infos)); ++iLevel)
	{
		const SQChar* szFunction = Infos.funcname != nullptr ? Infos.funcname : _SC("unknown");
		const SQChar* szSource = Infos.source != nullptr ? Infos.source : _SC("unknown");
		pError(v, _SC("  %s() at %s line %lld\n"), szFunction, szSource, static_cast<long long>(Infos.line));
		for (SQUnsignedInteger iSeq = 0;; ++iSeq)
		{
			const SQChar* szName = sq_getlocal(v, static_cast<SQUnsignedInteger>(iLevel), iSeq);
			if (szName == nullptr)
				break;
			sq_tostring(v, -1);
			const SQChar* szValue = _SC("?");
			sq_getstring(v, -1, &szValue);
			pError(v, _SC("    %s = %s (%s)\n"), szName, szValue, TypeName(v, -2));
			sq_pop(v, 2);
		}
	}
}

void sqstd_seterrorhandlers(HSQUIRRELVM v)
{
	sq_setcompilererrorhandler(v, SqStd::CompileError);
	sq_newclosure(v, SqStd::FunctionRuntimeError, 0);
	sq_seterrorhandler(v);
}
