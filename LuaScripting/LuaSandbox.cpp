#include <LuaScripting/LuaSandbox.h>
#include <LuaScripting/LuaScripting.h>

#include <cstdio>
#include <cstring>

namespace Talvex3D
{

// The originals that the guarded entries hand on to once their argument is safe. They are the
// same C functions for every state, and Lua code never sees them.
static lua_CFunction s_pfnSetLocale;
static lua_CFunction s_pfnCollectGarbage;
static lua_CFunction s_pfnRawSet;
static lua_CFunction s_pfnXPCall;
static lua_CFunction s_pfnGetInfo;

// The default input and output of io are each resource's own: a script that switches them
// (io.output(io.stderr)) redirects its own io.write, not every resource's. Upvalue 1 of these
// functions is the resource's table {input, output}.
enum eDefaultFile
{
	DEFAULT_INPUT = 1,
	DEFAULT_OUTPUT = 2
};

static luaL_Stream* ToOpenFile(lua_State* L, int iIndex)
{
	auto* pStream = static_cast<luaL_Stream*>(luaL_checkudata(L, iIndex, LUA_FILEHANDLE));
	if (pStream->closef == nullptr)
		luaL_error(L, "attempt to use a closed file");
	return pStream;
}

// io.input / io.output: switching between the open handles is fine; a name would open a file.
static int SwitchDefaultFile(lua_State* L, eDefaultFile eFile)
{
	if (!lua_isnoneornil(L, 1))
	{
		if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
			return luaL_argerror(L, 1, "opening files is not allowed");
		ToOpenFile(L, 1);
		lua_pushvalue(L, 1);
		lua_rawseti(L, lua_upvalueindex(1), eFile);
	}
	lua_rawgeti(L, lua_upvalueindex(1), eFile);
	return 1;
}

static int LuaIOInput(lua_State* L)
{
	return SwitchDefaultFile(L, DEFAULT_INPUT);
}

static int LuaIOOutput(lua_State* L)
{
	return SwitchDefaultFile(L, DEFAULT_OUTPUT);
}

// io.read, io.write, io.flush and io.close() call the file method of their name on the resource's
// default file (upvalue 2 says which, upvalue 3 is the method's name); io.close(file) closes that file.
static int LuaIOForward(lua_State* L)
{
	auto eFile = static_cast<eDefaultFile>(lua_tointeger(L, lua_upvalueindex(2)));
	const char* szMethod = lua_tostring(L, lua_upvalueindex(3));
	if (std::strcmp(szMethod, "close") == 0 && !lua_isnone(L, 1))
		lua_settop(L, 1);
	else
	{
		lua_rawgeti(L, lua_upvalueindex(1), eFile);
		auto* pStream = static_cast<luaL_Stream*>(luaL_testudata(L, -1, LUA_FILEHANDLE));
		if (pStream == nullptr || pStream->closef == nullptr)
			return luaL_error(L, "default %s file is closed", eFile == DEFAULT_INPUT ? "input" : "output");
		lua_insert(L, 1);
	}
	ToOpenFile(L, 1);
	lua_getfield(L, 1, szMethod);
	lua_insert(L, 1);
	lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
	return lua_gettop(L);
}

// Gives the io table on top its own default files, standard input and output to begin with.
static void OwnDefaultFiles(lua_State* L)
{
	int iIO = lua_gettop(L);
	lua_createtable(L, 2, 0);
	lua_getfield(L, iIO, "stdin");
	lua_rawseti(L, -2, DEFAULT_INPUT);
	lua_getfield(L, iIO, "stdout");
	lua_rawseti(L, -2, DEFAULT_OUTPUT);
	int iFiles = lua_gettop(L);

	lua_pushvalue(L, iFiles);
	lua_pushcclosure(L, LuaIOInput, 1);
	lua_setfield(L, iIO, "input");
	lua_pushvalue(L, iFiles);
	lua_pushcclosure(L, LuaIOOutput, 1);
	lua_setfield(L, iIO, "output");
	const struct
	{
		const char* m_szName;
		eDefaultFile m_eFile;
	} rgForwards[] = {
	    {"read", DEFAULT_INPUT}, {"write", DEFAULT_OUTPUT}, {"flush", DEFAULT_OUTPUT}, {"close", DEFAULT_OUTPUT}};
	for (const auto& Forward : rgForwards)
	{
		lua_pushvalue(L, iFiles);
		lua_pushinteger(L, Forward.m_eFile);
		lua_pushstring(L, Forward.m_szName);
		lua_pushcclosure(L, LuaIOForward, 3);
		lua_setfield(L, iIO, Forward.m_szName);
	}
	lua_settop(L, iIO);
}

// The locale is the whole process's: it decides how the server and every resource read and write
// numbers. Asking is fine; a request to change it is answered as one that cannot be honoured.
static int LuaOSSetLocale(lua_State* L)
{
	if (!lua_isnoneornil(L, 1))
	{
		luaL_checkstring(L, 1);
		lua_pushnil(L);
		return 1;
	}
	return s_pfnSetLocale(L);
}

// The collector is the whole state's: a resource that stopped it would make every other one's
// garbage pile up. Scripts may ask how much memory is in use and ask for a full collection.
static int LuaCollectGarbage(lua_State* L)
{
	const char* szOption = luaL_optstring(L, 1, "collect");
	bool bCollect = strcmp(szOption, "collect") == 0;
	if (strcmp(szOption, "count") != 0 && !bCollect)
		return luaL_argerror(L, 1, lua_pushfstring(L, "option '%s' is not allowed", szOption));
	int nResults = s_pfnCollectGarbage(L);
	// What the collection freed is freed at once, engine objects included.
	if (bCollect)
		CLuaScripting::FromState(L)->GetObjects().ReleaseCollected(L);
	return nResults;
}

// A call stopped for its time budget raises its error from the count hook, and Lua runs the
// message handler of an xpcall with hooks off: a handler that looped would never be stopped. Once
// the call is stopped, handlers are passed over and the error goes on as it is.
static int CallMessageHandler(lua_State* L)
{
	CLuaScripting* pVM = *static_cast<CLuaScripting**>(lua_getextraspace(L));
	if (pVM != nullptr && pVM->m_pScripting->m_Budget.IsOver())
	{
		lua_settop(L, 1);
		return 1;
	}
	lua_pushvalue(L, lua_upvalueindex(1));
	lua_insert(L, 1);
	lua_call(L, lua_gettop(L) - 1, 1);
	return 1;
}

static int LuaXPCall(lua_State* L)
{
	luaL_checktype(L, 2, LUA_TFUNCTION);
	lua_pushvalue(L, 2);
	lua_pushcclosure(L, CallMessageHandler, 1);
	lua_replace(L, 2);
	return s_pfnXPCall(L);
}

// A stack level may be a frame of another resource that called into this one (an event handler,
// an exported function): what is asked of it is answered, but not its function, which the other
// resource may have kept to itself. Asked of a function, getinfo is what it always was.
static int LuaDebugGetInfo(lua_State* L)
{
	int iLevel = lua_type(L, 1) == LUA_TTHREAD ? 2 : 1;
	if (lua_type(L, iLevel) != LUA_TFUNCTION)
	{
		size_t iLength;
		const char* szOptions = luaL_optlstring(L, iLevel + 1, "lnStu", &iLength);
		char szKept[16];
		size_t iKept = 0;
		for (size_t i = 0; i < iLength && iKept + 1 < sizeof(szKept); i++)
		{
			if (szOptions[i] != 'f')
				szKept[iKept++] = szOptions[i];
		}
		if (iKept + 1 == sizeof(szKept))
			return luaL_argerror(L, iLevel + 1, "invalid option");
		lua_settop(L, iLevel);
		lua_pushlstring(L, szKept, iKept);
	}
	return s_pfnGetInfo(L);
}

// The registry key of the set of tables that every resource shares.
static const char s_SharedTablesKey = 0;

static bool IsSharedTable(lua_State* L, int iTable)
{
	iTable = lua_absindex(L, iTable);
	if (lua_rawgetp(L, LUA_REGISTRYINDEX, &s_SharedTablesKey) != LUA_TTABLE)
	{
		lua_pop(L, 1);
		return false;
	}
	lua_pushvalue(L, iTable);
	bool bShared = lua_rawget(L, -2) != LUA_TNIL;
	lua_pop(L, 2);
	return bShared;
}

static int LuaRefuseChange(lua_State* L)
{
	return luaL_error(L, "this table is shared by every resource and cannot be changed");
}

static int LuaRawSet(lua_State* L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	if (IsSharedTable(L, 1))
		return LuaRefuseChange(L);
	return s_pfnRawSet(L);
}

// The base setmetatable, except that scripts' tables are never finalized. The collector would run
// a finalizer at any allocation of any resource, with hooks off, where no time budget stops it;
// and Lua 5.3 keeps every finalized object for one more cycle while counting it as live, so a
// script that dropped many would make memory grow without end. A __gc field is kept as a field.
static int LuaSetMetatable(lua_State* L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	int iType = lua_type(L, 2);
	luaL_argcheck(L, iType == LUA_TNIL || iType == LUA_TTABLE, 2, "nil or table expected");
	if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL)
		return luaL_error(L, "cannot change a protected metatable");
	lua_settop(L, 2);
	lua_pushliteral(L, "__gc");
	if (iType != LUA_TTABLE || lua_rawget(L, 2) == LUA_TNIL)
	{
		lua_settop(L, 2);
		lua_setmetatable(L, 1);
		return 1;
	}
	// Lua marks a table for finalization when its new metatable has __gc: for that moment it has
	// none. Setting a present key never allocates, so nothing can fail in between.
	lua_pushliteral(L, "__gc");
	lua_pushnil(L);
	lua_rawset(L, 2);
	lua_pushvalue(L, 2);
	lua_setmetatable(L, 1);
	lua_pushliteral(L, "__gc");
	lua_insert(L, 3);
	lua_rawset(L, 2);
	lua_settop(L, 1);
	return 1;
}

// Metatables of other types than tables are one per type, shared by every resource; and the C
// side trusts a userdata's metatable to say what its block holds.
static int LuaDebugSetMetatable(lua_State* L)
{
	if (lua_type(L, 1) != LUA_TTABLE)
		return luaL_argerror(L, 1, lua_pushfstring(L, "cannot change the metatable of a %s", luaL_typename(L, 1)));
	return LuaSetMetatable(L);
}

void ProtectSharedTable(lua_State* L, int iTable)
{
	iTable = lua_absindex(L, iTable);
	if (!lua_getmetatable(L, iTable))
		lua_newtable(L);
	lua_pushcfunction(L, LuaRefuseChange);
	lua_setfield(L, -2, "__newindex");
	lua_pushboolean(L, 0);
	lua_setfield(L, -2, "__metatable");
	lua_setmetatable(L, iTable);

	if (lua_rawgetp(L, LUA_REGISTRYINDEX, &s_SharedTablesKey) != LUA_TTABLE)
	{
		lua_pop(L, 1);
		lua_newtable(L);
		lua_pushvalue(L, -1);
		lua_rawsetp(L, LUA_REGISTRYINDEX, &s_SharedTablesKey);
	}
	lua_pushvalue(L, iTable);
	lua_pushboolean(L, 1);
	lua_rawset(L, -3);
	lua_pop(L, 1);
}

// The empty stream that stands for standard input is every resource's: scripts cannot close it,
// as they cannot close the other standard files. It is closed with the state.
static int CloseStandardInput(lua_State* L)
{
	auto* pStream = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
	CLuaScripting* pVM = CLuaScripting::FromState(L);
	if (pVM == nullptr || pVM->IsClosing())
		return luaL_fileresult(L, std::fclose(pStream->f) == 0, nullptr);
	pStream->closef = CloseStandardInput;
	lua_pushnil(L);
	lua_pushliteral(L, "cannot close standard file");
	return 2;
}

// Scripts share the process's standard input with the console: a read would block the whole
// server. The io table (on top) gets an empty stream in its place, as io.stdin and as the default
// input; when even that cannot be opened, reading raises an error.
static void HideStandardInput(lua_State* L)
{
	lua_getfield(L, -1, "open");
	lua_pushliteral(L, "/dev/null");
	lua_pushliteral(L, "r");
	if (lua_pcall(L, 2, 1, 0) != LUA_OK || lua_type(L, -1) != LUA_TUSERDATA)
	{
		lua_pop(L, 1);
		lua_pushnil(L);
	}
	else
		static_cast<luaL_Stream*>(lua_touserdata(L, -1))->closef = CloseStandardInput;
	lua_pushvalue(L, -1);
	lua_setfield(L, LUA_REGISTRYINDEX, "_IO_input");
	lua_setfield(L, -2, "stdin");
}

// Replaces t[szName] (t on top) by pfnGuard, keeping the original in *ppfnOriginal.
static void Guard(lua_State* L, const char* szName, lua_CFunction pfnGuard, lua_CFunction* ppfnOriginal)
{
	lua_getfield(L, -1, szName);
	*ppfnOriginal = lua_tocfunction(L, -1);
	lua_pop(L, 1);
	lua_pushcfunction(L, pfnGuard);
	lua_setfield(L, -2, szName);
}

static void Remove(lua_State* L, const char* const* rgszNames)
{
	for (; *rgszNames != nullptr; rgszNames++)
	{
		lua_pushnil(L);
		lua_setfield(L, -2, *rgszNames);
	}
}

static const char* const g_rgszRemovedBase[] = {"dofile", "loadfile", "load", "print", nullptr};
static const char* const g_rgszRemovedOS[] = {"execute", "getenv", "remove", "rename", "tmpname", "exit", nullptr};
static const char* const g_rgszRemovedFileMethods[] = {"seek", "setvbuf", nullptr};
static const char* const g_rgszRemovedIO[] = {"lines", "open", "popen", "tmpfile", nullptr};
static const char* const g_rgszOwnIO[] = {"input", "output", "read", "write", "flush", "close", nullptr};
static const char* const g_rgszRemovedDebug[] = {"debug",     "getregistry",  "sethook",    "getlocal",
                                                 "setlocal",  "getupvalue",   "setupvalue", "upvaluejoin",
                                                 "upvalueid", "setuservalue", nullptr};

void OpenLuaLibraries(lua_State* L)
{
	luaL_requiref(L, "_G", luaopen_base, 1);
	Remove(L, g_rgszRemovedBase);
	Guard(L, "collectgarbage", LuaCollectGarbage, &s_pfnCollectGarbage);
	Guard(L, "rawset", LuaRawSet, &s_pfnRawSet);
	Guard(L, "xpcall", LuaXPCall, &s_pfnXPCall);
	lua_pushcfunction(L, LuaSetMetatable);
	lua_setfield(L, -2, "setmetatable");
	lua_pop(L, 1);

	const luaL_Reg rgLibraries[] = {{"table", luaopen_table},
	                                {"string", luaopen_string},
	                                {"utf8", luaopen_utf8},
	                                {"math", luaopen_math},
	                                {"coroutine", luaopen_coroutine}};
	for (const luaL_Reg& library : rgLibraries)
	{
		luaL_requiref(L, library.name, library.func, 1);
		lua_pop(L, 1);
	}
	// Every string shares one metatable, whose __index is the shared string library: scripts get
	// neither from getmetatable.
	lua_pushliteral(L, "");
	lua_getmetatable(L, -1);
	lua_pushboolean(L, 0);
	lua_setfield(L, -2, "__metatable");
	lua_pop(L, 2);

	// The debug functions that reach into other functions' frames and upvalues, install hooks or
	// set the user values of userdata that every resource holds would let one resource read and
	// change another's state; getmetatable keeps protected
	// metatables like the base one does.
	luaL_requiref(L, "debug", luaopen_debug, 1);
	Remove(L, g_rgszRemovedDebug);
	lua_pushcfunction(L, LuaDebugSetMetatable);
	lua_setfield(L, -2, "setmetatable");
	Guard(L, "getinfo", LuaDebugGetInfo, &s_pfnGetInfo);
	lua_getglobal(L, "getmetatable");
	lua_setfield(L, -2, "getmetatable");
	lua_pop(L, 1);

	luaL_requiref(L, "os", luaopen_os, 1);
	Remove(L, g_rgszRemovedOS);
	Guard(L, "setlocale", LuaOSSetLocale, &s_pfnSetLocale);
	lua_pop(L, 1);

	luaL_requiref(L, "io", luaopen_io, 1);
	HideStandardInput(L);
	// The metatable of file handles holds their methods, for every resource. The only handles are
	// the standard files, which are the process's: their buffering and position are not the
	// scripts' to change.
	luaL_getmetatable(L, LUA_FILEHANDLE);
	lua_pushboolean(L, 0);
	lua_setfield(L, -2, "__metatable");
	Remove(L, g_rgszRemovedFileMethods);
	lua_pop(L, 1);
	// Each sandbox gets its own of these (CopyLuaLibraries); the shared ones would switch the
	// default files of all.
	Remove(L, g_rgszRemovedIO);
	Remove(L, g_rgszOwnIO);
	lua_pop(L, 1);
}

static const char* const g_rgszBaseEntries[] = {"assert",   "collectgarbage", "error",  "getmetatable", "ipairs",
                                                "next",     "pairs",          "pcall",  "rawequal",     "rawlen",
                                                "rawget",   "rawset",         "select", "setmetatable", "tonumber",
                                                "tostring", "xpcall",         "type",   "_VERSION",     nullptr};

struct tLibraryCopy
{
	const char* m_szName;
	const char* const* m_rgszFields;
};

static const char* const g_rgszString[] = {"byte", "char",  "dump",  "find",     "format", "gmatch",
                                           "gsub", "len",   "lower", "match",    "rep",    "reverse",
                                           "sub",  "upper", "pack",  "packsize", "unpack", nullptr};
static const char* const g_rgszTable[] = {"concat", "insert", "pack", "unpack", "remove", "move", "sort", nullptr};
static const char* const g_rgszMath[] = {"abs",       "acos",       "asin",       "atan", "ceil", "cos", "deg",  "exp",
                                         "tointeger", "floor",      "fmod",       "ult",  "log",  "max", "min",  "modf",
                                         "random",    "randomseed", "rad",        "sin",  "sqrt", "tan", "type", "pi",
                                         "huge",      "maxinteger", "mininteger", nullptr};
static const char* const g_rgszOS[] = {"clock", "date", "difftime", "exit", "setlocale", "time", nullptr};
static const char* const g_rgszDebug[] = {"debug",        "getuservalue", "gethook",    "getinfo",      "getlocal",
                                          "getregistry",  "getmetatable", "getupvalue", "upvaluejoin",  "upvalueid",
                                          "setuservalue", "sethook",      "setlocal",   "setmetatable", "setupvalue",
                                          "traceback",    nullptr};
static const char* const g_rgszUTF8[] = {"char", "charpattern", "codepoint", "codes", "len", "offset", nullptr};
static const char* const g_rgszCoroutine[] = {"create", "resume", "running",     "status",
                                              "wrap",   "yield",  "isyieldable", nullptr};
static const char* const g_rgszIO[] = {"type", "stdin", "stdout", "stderr", nullptr};

static const tLibraryCopy g_rgLibraryCopies[] = {
    {"string", g_rgszString}, {"table", g_rgszTable}, {"math", g_rgszMath},           {"os", g_rgszOS},
    {"debug", g_rgszDebug},   {"utf8", g_rgszUTF8},   {"coroutine", g_rgszCoroutine}, {"io", g_rgszIO}};

// Copies the named fields of the table at iSource into the table at iTarget; absent ones stay absent.
static void CopyFields(lua_State* L, int iSource, int iTarget, const char* const* rgszFields)
{
	for (; *rgszFields != nullptr; rgszFields++)
	{
		lua_getfield(L, iSource, *rgszFields);
		lua_setfield(L, iTarget, *rgszFields);
	}
}

void CopyLuaLibraries(lua_State* L, int iEnvironment)
{
	iEnvironment = lua_absindex(L, iEnvironment);
	lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
	int iGlobals = lua_gettop(L);
	CopyFields(L, iGlobals, iEnvironment, g_rgszBaseEntries);

	for (const tLibraryCopy& library : g_rgLibraryCopies)
	{
		lua_getfield(L, iGlobals, library.m_szName);
		int iLibrary = lua_gettop(L);
		lua_newtable(L);
		if (lua_istable(L, iLibrary))
			CopyFields(L, iLibrary, iLibrary + 1, library.m_rgszFields);
		if (library.m_rgszFields == g_rgszIO)
			OwnDefaultFiles(L);
		lua_setfield(L, iEnvironment, library.m_szName);
		lua_pop(L, 1);
	}
	lua_pop(L, 1);
}

} // namespace Talvex3D
