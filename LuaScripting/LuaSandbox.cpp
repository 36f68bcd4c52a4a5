#include <LuaScripting/LuaSandbox.h>

#include <cstring>

namespace Talvex3D
{

// The originals that the guarded entries hand on to once their argument is safe. They are the
// same C functions for every state, and Lua code never sees them.
static lua_CFunction s_pfnInput;
static lua_CFunction s_pfnOutput;
static lua_CFunction s_pfnSetLocale;
static lua_CFunction s_pfnSetMetatable;
static lua_CFunction s_pfnGetUpvalue;
static lua_CFunction s_pfnSetUpvalue;
static lua_CFunction s_pfnSetLocal;

// io.input / io.output: switching between the open handles is fine; a name would open a file.
static int SwitchDefaultFile(lua_State* L, lua_CFunction pfnOriginal)
{
	int iType = lua_type(L, 1);
	if (iType == LUA_TSTRING || iType == LUA_TNUMBER)
		return luaL_argerror(L, 1, "opening files is not allowed");
	if (iType != LUA_TNONE && iType != LUA_TNIL)
		luaL_checkudata(L, 1, LUA_FILEHANDLE);
	return pfnOriginal(L);
}

static int LuaIOInput(lua_State* L)
{
	return SwitchDefaultFile(L, s_pfnInput);
}

static int LuaIOOutput(lua_State* L)
{
	return SwitchDefaultFile(L, s_pfnOutput);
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

// The C side trusts a userdata's metatable to say what its block holds.
static int LuaDebugSetMetatable(lua_State* L)
{
	if (lua_type(L, 1) == LUA_TUSERDATA)
		return luaL_argerror(L, 1, "cannot change the metatable of a userdata");
	return s_pfnSetMetatable(L);
}

// The upvalues of C functions hold native pointers; to scripts a C function has none.
static int AccessUpvalue(lua_State* L, lua_CFunction pfnOriginal)
{
	luaL_checkinteger(L, 2);
	luaL_checktype(L, 1, LUA_TFUNCTION);
	if (lua_iscfunction(L, 1))
		return 0;
	return pfnOriginal(L);
}

static int LuaDebugGetUpvalue(lua_State* L)
{
	return AccessUpvalue(L, s_pfnGetUpvalue);
}

static int LuaDebugSetUpvalue(lua_State* L)
{
	luaL_checkany(L, 3);
	return AccessUpvalue(L, s_pfnSetUpvalue);
}

// The stack slots of a running C function are its own: replacing one can free what it still
// points into. Such a frame has no local that scripts may set.
static int LuaDebugSetLocal(lua_State* L)
{
	int iArg = lua_isthread(L, 1) ? 1 : 0;
	lua_State* pThread = iArg != 0 ? lua_tothread(L, 1) : L;
	lua_Debug ar;
	if (lua_getstack(pThread, (int)luaL_checkinteger(L, iArg + 1), &ar) && lua_getinfo(pThread, "S", &ar) &&
	    strcmp(ar.what, "C") == 0)
	{
		luaL_checkinteger(L, iArg + 2);
		luaL_checkany(L, iArg + 3);
		lua_pushnil(L);
		return 1;
	}
	return s_pfnSetLocal(L);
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
static const char* const g_rgszRemovedIO[] = {"lines", "open", "popen", "tmpfile", nullptr};
static const char* const g_rgszRemovedDebug[] = {"debug", "getregistry", nullptr};

void OpenLuaLibraries(lua_State* L)
{
	luaL_requiref(L, "_G", luaopen_base, 1);
	Remove(L, g_rgszRemovedBase);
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

	luaL_requiref(L, "debug", luaopen_debug, 1);
	Remove(L, g_rgszRemovedDebug);
	Guard(L, "setmetatable", LuaDebugSetMetatable, &s_pfnSetMetatable);
	Guard(L, "getupvalue", LuaDebugGetUpvalue, &s_pfnGetUpvalue);
	Guard(L, "setupvalue", LuaDebugSetUpvalue, &s_pfnSetUpvalue);
	Guard(L, "setlocal", LuaDebugSetLocal, &s_pfnSetLocal);
	lua_pop(L, 1);

	luaL_requiref(L, "os", luaopen_os, 1);
	Remove(L, g_rgszRemovedOS);
	Guard(L, "setlocale", LuaOSSetLocale, &s_pfnSetLocale);
	lua_pop(L, 1);

	luaL_requiref(L, "io", luaopen_io, 1);
	Remove(L, g_rgszRemovedIO);
	Guard(L, "input", LuaIOInput, &s_pfnInput);
	Guard(L, "output", LuaIOOutput, &s_pfnOutput);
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
static const char* const g_rgszIO[] = {"close", "flush", "input",  "output", "read", "type",
                                       "write", "stdin", "stdout", "stderr", nullptr};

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
		lua_setfield(L, iEnvironment, library.m_szName);
		lua_pop(L, 1);
	}
	lua_pop(L, 1);
}

} // namespace Talvex3D
