/*
 * Builds and runs one resource's sandbox on the shared Squirrel machine. The constructor makes a
 * thread, fills a fresh root table from the whitelist, gives the resource its own objects for the
 * standard streams and a cloned constant table with the engine's defines, then adds the script API
 * and installs that table as the thread's root. DoFile compiles a stream on that thread and calls
 * it between SetTables and RestoreTables. The call counts as running, so a Destroy during it waits
 * until the last such call has returned.
 */
#include <SquirrelScripting/SqScriptEnvironment.h>
#include <SquirrelScripting/SqScripting.h>

#include <Engine/DefineHandlers.h>
#include <Engine/TextReader.h>

#include <sqstdio.h>

namespace Talvex3D
{

// The globals a resource's scripts see from the shared root table: the language's base functions
// and the blob, math and string parts of the standard libraries. Not resurrectunreachable: the
// garbage it hands back is every resource's, other resources' closures and through their roots
// their globals included.
static const char* const g_rgWhitelist[] = {"seterrorhandler",
                                            "setdebughook",
                                            "enabledebuginfo",
                                            "getstackinfos",
                                            "getroottable",
                                            "setroottable",
                                            "getconsttable",
                                            "setconsttable",
                                            "assert",
                                            "print",
                                            "error",
                                            "compilestring",
                                            "newthread",
                                            "suspend",
                                            "array",
                                            "type",
                                            "callee",
                                            "dummy",
                                            "collectgarbage",
                                            "_versionnumber_",
                                            "_version_",
                                            "_charsize_",
                                            "_intsize_",
                                            "_floatsize_",
                                            "blob",
                                            "casti2f",
                                            "castf2i",
                                            "swap2",
                                            "swap4",
                                            "swapfloat",
                                            "sqrt",
                                            "sin",
                                            "cos",
                                            "asin",
                                            "acos",
                                            "log",
                                            "log10",
                                            "tan",
                                            "atan",
                                            "atan2",
                                            "pow",
                                            "floor",
                                            "ceil",
                                            "exp",
                                            "srand",
                                            "rand",
                                            "fabs",
                                            "abs",
                                            "RAND_MAX",
                                            "PI",
                                            "clock",
                                            "time",
                                            "date",
                                            "regexp",
                                            "format",
                                            "strip",
                                            "lstrip",
                                            "rstrip",
                                            "split",
                                            "escape",
                                            "startswith",
                                            "endswith"};

// The serial lets IsLive tell this environment from a later one allocated at the same address.
CSqScriptEnvironment::CSqScriptEnvironment(CSqScripting* pVM) : m_pVM(pVM), m_uiSerial(pVM->NextSerial())
{
	// Linked first, so the machine's walks over its environments (FindEnvironment,
	// StopMemoryHolder) can reach it.
	pVM->LinkEnvironment(this);
	HSQUIRRELVM pMain = pVM->GetVM();
	// sq_newthread leaves the thread on the main stack; the strong reference taken next keeps it
	// alive after the pop and is one of the roots GetMemoryReached walks.
	m_pThread = sq_newthread(pMain, 1024);
	// Installs the foreign pointer, debug info and handlers on the thread itself, as on the main
	// machine.
	pVM->InstallHandlers(m_pThread);
	m_ThreadObject.Set(pVM, pMain, -1);
	sq_pop(pMain, 1);

	HSQUIRRELVM v = m_pThread;
	SQInteger iTop = sq_gettop(v);
	sq_newtable(v);
	SQInteger iRoot = sq_gettop(v);
	sq_pushroottable(v);
	SQInteger iShared = sq_gettop(v);
	for (const char* szName : g_rgWhitelist)
	{
		sq_pushstring(v, szName, -1);
		// A name missing from the shared table is skipped; settop drops whatever the failed lookup
		// left.
		if (SQ_FAILED(sq_rawget(v, iShared)))
		{
			sq_settop(v, iShared);
			continue;
		}
		sq_pushstring(v, szName, -1);
		// The stack holds value then key; pushing a copy of the value gives newslot its key and
		// value, and the pop then drops the original.
		sq_push(v, -2);
		sq_newslot(v, iRoot, SQFalse);
		sq_pop(v, 1);
	}
	// The standard streams are the machine's, each in an object of the resource's own, so that
	// closing one closes it for this resource only.
	for (const char* szName : {"stdout", "stdin", "stderr"})
	{
		SQFILE pFile = nullptr;
		// The first name stays as the key of the new slot; the second is consumed by the lookup.
		sq_pushstring(v, szName, -1);
		sq_pushstring(v, szName, -1);
		// rawget fails where ReplaceStandardStreams deleted a stream it could not open, and
		// sqstd_getfile fails for a value that is not a file; either way the resource gets no such
		// global.
		if (SQ_SUCCEEDED(sq_rawget(v, iShared)) && SQ_SUCCEEDED(sqstd_getfile(v, -1, &pFile)))
		{
			sq_pop(v, 1);
			// SQFalse: releasing this object leaves the shared FILE open for the machine's own
			// object, which owns it.
			if (SQ_SUCCEEDED(sqstd_createfile(v, pFile, SQFalse)))
				sq_newslot(v, iRoot, SQFalse);
		}
		// Cuts back on every path, whether or not a slot was made.
		sq_settop(v, iShared);
	}
	sq_settop(v, iRoot);

	// The constant table: a copy of the shared one plus the engine's integer constants.
	sq_pushconsttable(v);
	// The clone is shallow: constants a script declares land in the resource's copy, but
	// table-valued constants are still shared.
	sq_clone(v, -1);
	sq_remove(v, -2);
	SQInteger iConstants = sq_gettop(v);
	CScripting* pScripting = pVM->GetScripting();
	if (CDefineHandlers* pDefines = pScripting->m_pDefineHandlers)
	{
		for (const tDefine& Define : pDefines->GetDefines())
		{
			sq_pushstring(v, Define.m_strName.c_str(), static_cast<SQInteger>(Define.m_strName.size()));
			// Unsigned defines are widened as they are; any other is read as a 32-bit signed
			// value, so a stored 4294967295 is pushed as -1.
			if (Define.m_eKind == DEFINE_UNSIGNED)
				sq_pushinteger(v, static_cast<SQInteger>(Define.m_uiValue));
			else
				sq_pushinteger(v, static_cast<SQInteger>(static_cast<int32_t>(Define.m_uiValue)));
			sq_newslot(v, iConstants, SQFalse);
		}
	}
	// The strong reference keeps the copy alive once the stack is cut back; RestoreTables later
	// replaces it with whatever table a call left installed.
	m_ConstTable.Set(pVM, v, iConstants);
	sq_settop(v, iRoot);

	// With the new root table on top, adds the global namespace's functions, classes and child
	// namespaces, and a delegate whose _get and _set go to the namespace.
	pVM->RegisterFunctions(v, &pScripting->m_Global);
	// Pops the table and makes it the thread's root, so globals a script defines stay in this
	// resource.
	sq_setroottable(v);
	sq_settop(v, iTop);
}

CSqScriptEnvironment::~CSqScriptEnvironment()
{
	// Unlinked first, so the machine's list walks no longer reach this environment while its
	// references are cleared.
	m_pVM->UnlinkEnvironment(this);
	m_ConstTable.Clear();
	m_ThreadObject.Clear();
}

void CSqScriptEnvironment::Destroy()
{
	// A call of this environment is still in progress; PopScriptEnvironment deletes it when the
	// count drops to zero.
	if (m_iRunning > 0)
	{
		m_bDestroyPending = true;
		return;
	}
	delete this;
}

void CSqScriptEnvironment::SetTables()
{
	HSQUIRRELVM v = m_pThread;
	// The current table is pushed and stays on the thread's stack as the one RestoreTables
	// reinstalls; sq_setconsttable pops only the table pushed after it.
	sq_pushconsttable(v);
	m_ConstTable.Push(v);
	sq_setconsttable(v);
}

void CSqScriptEnvironment::RestoreTables()
{
	HSQUIRRELVM v = m_pThread;
	// Whatever table the call left installed, including one the script swapped in, becomes this
	// environment's; setconsttable then pops the saved table, which must be on top again, so
	// callers cut the stack back to the level just after SetTables.
	sq_pushconsttable(v);
	m_ConstTable.Set(m_pVM, v, -1);
	sq_pop(v, 1);
	sq_setconsttable(v);
}

static SQInteger SquirrelLexReadCallback(SQUserPointer pReader)
{
	char32_t cCharacter;
	// A return of 0 tells the lexer the input has ended, which is what it gets whenever
	// ReadCharacter fails.
	if (!static_cast<CTextReader*>(pReader)->ReadCharacter(cCharacter))
		return 0;
	// Codes above 255 reach the lexer as they are, which refuses them.
	return static_cast<SQInteger>(cCharacter);
}

bool CSqScriptEnvironment::DoFile(Stream* pStream, const char* szName)
{
	tSqEnvironmentNode Node;
	Node.m_pEnvironment = this;
	// The node lives on this frame; pushing it raises m_iRunning, so a Destroy from inside the
	// script only marks the environment.
	m_pVM->PushScriptEnvironment(&Node);
	HSQUIRRELVM v = m_pThread;
	SetTables();
	// Taken after SetTables, so the cut-back at the end keeps the saved constant table for
	// RestoreTables.
	SQInteger iBase = sq_gettop(v);
	CTextReader Reader(pStream);
	bool bResult = false;
	// On success the compiled closure is on top; with raiseerror set, compile errors go to the
	// compiler error handler, and a null name is reported as "?".
	if (SQ_SUCCEEDED(sq_compile(v, SquirrelLexReadCallback, &Reader, szName != nullptr ? szName : "?", SQTrue)))
	{
		// The thread's root table, this resource's, is the call's this and its one parameter.
		sq_pushroottable(v);
		bResult = m_pVM->Call(v, 1, SQFalse);
	}
	// Drops the closure and anything a failed call left.
	sq_settop(v, iBase);
	RestoreTables();
	// May delete this environment if Destroy was requested meanwhile, so nothing after it touches
	// members; the result is a local.
	m_pVM->PopScriptEnvironment();
	return bResult;
}

} // namespace Talvex3D
