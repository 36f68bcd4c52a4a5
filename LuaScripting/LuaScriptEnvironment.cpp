#include <LuaScripting/LuaSandbox.h>
#include <LuaScripting/LuaScriptEnvironment.h>
#include <LuaScripting/LuaScripting.h>

#include <Engine/Context.h>
#include <Engine/DefineHandlers.h>
#include <Engine/Stream.h>

#include <cstring>

namespace Talvex3D
{

// Like the base library's load, but text chunks only, and the chunk runs in the sandbox of the
// environment that loads it (or in the table given as argument 4).
static constexpr int READER_SLOT = 5;

static const char* GenericReader(lua_State* L, void*, size_t* piSize)
{
	luaL_checkstack(L, 2, "too many nested functions");
	lua_pushvalue(L, 1);
	lua_call(L, 0, 1);
	if (lua_isnil(L, -1))
	{
		lua_pop(L, 1);
		*piSize = 0;
		return nullptr;
	}
	if (!lua_isstring(L, -1))
		luaL_error(L, "reader function must return a string");
	lua_replace(L, READER_SLOT);
	return lua_tolstring(L, READER_SLOT, piSize);
}

static int LuaFunctionLoad(lua_State* L)
{
	size_t iLength;
	const char* szText = lua_tolstring(L, 1, &iLength);
	bool bEnvironment = !lua_isnone(L, 4);
	int iStatus;
	if (szText != nullptr)
	{
		const char* szChunkName = luaL_optstring(L, 2, szText);
		iStatus = luaL_loadbufferx(L, szText, iLength, szChunkName, "t");
	}
	else
	{
		const char* szChunkName = luaL_optstring(L, 2, "=(load)");
		luaL_checktype(L, 1, LUA_TFUNCTION);
		lua_settop(L, READER_SLOT);
		iStatus = lua_load(L, GenericReader, nullptr, szChunkName, "t");
	}
	if (iStatus != LUA_OK)
	{
		lua_pushnil(L);
		lua_insert(L, -2);
		return 2;
	}

	if (bEnvironment)
		lua_pushvalue(L, 4);
	else if (CLuaScriptEnvironment* pEnvironment = CLuaScripting::FromState(L)->GetCurrentEnvironment())
		pEnvironment->PushTable(L);
	else
		lua_pushnil(L); // never the shared globals
	if (lua_setupvalue(L, -2, 1) == nullptr)
		lua_pop(L, 1);
	return 1;
}

static int LuaFunctionPrint(lua_State* L)
{
	int nArguments = lua_gettop(L);
	lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
	lua_getfield(L, -1, "tostring");
	int iToString = lua_gettop(L);
	luaL_Buffer buffer;
	luaL_buffinit(L, &buffer);
	for (int i = 1; i <= nArguments; i++)
	{
		lua_pushvalue(L, iToString);
		lua_pushvalue(L, i);
		lua_call(L, 1, 1);
		if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER)
			return luaL_error(L, "'tostring' must return a string to 'print'");
		if (i > 1)
		{
			lua_pushliteral(L, "\t");
			lua_insert(L, -2);
			lua_concat(L, 2);
		}
		luaL_addvalue(&buffer);
	}
	luaL_pushresult(&buffer);
	Context::Log("%s", lua_tostring(L, -1));
	return 0;
}

CLuaScriptEnvironment::CLuaScriptEnvironment(CLuaScripting* pVM) : m_pVM(pVM), m_uAccount(pVM->OpenAccount(this))
{
	lua_State* L = pVM->GetState();
	// The sandbox and its copies of the libraries are the environment's own.
	tLuaEnvironmentNode Node;
	Node.m_pEnvironment = this;
	pVM->PushEnvironment(&Node);
	lua_checkstack(L, 8);
	lua_newtable(L);
	int iTable = lua_gettop(L);
	CopyLuaLibraries(L, iTable);
	lua_pushcfunction(L, LuaFunctionLoad);
	lua_setfield(L, iTable, "load");
	lua_pushcfunction(L, LuaFunctionPrint);
	lua_setfield(L, iTable, "print");
	lua_pushvalue(L, iTable);
	lua_setfield(L, iTable, "_G");

	lua_pushvalue(L, iTable);
	m_Table.Set(L, L);

	CScripting* pScripting = pVM->GetScripting();
	if (CDefineHandlers* pDefines = pScripting->m_pDefineHandlers)
	{
		for (const tDefine& define : pDefines->GetDefines())
		{
			if (define.m_eKind == DEFINE_UNSIGNED)
				lua_pushinteger(L, define.m_uiValue);
			else
				lua_pushinteger(L, static_cast<int32_t>(define.m_uiValue));
			lua_setfield(L, iTable, define.m_strName.c_str());
		}
	}

	pVM->RegisterNamespace(&pScripting->m_Global, this);
	lua_settop(L, iTable - 1);
	pVM->PopEnvironment(&Node);
}

void CLuaScriptEnvironment::Destroy()
{
	m_bStopped = true;
	// Its blocks pay into the account until they are freed; the account is not blamed any more.
	m_pVM->CloseAccount(m_uAccount);
	Release();
}

namespace
{

struct tReader
{
	Stream* m_pStream;
	// Before the first block, inside a first line that starts with '#', and in the chunk proper.
	enum
	{
		START,
		FIRST_LINE,
		BODY
	} m_eState;
	char m_Buffer[512];
};

} // namespace

// Like Lua's own file loader, a leading UTF-8 byte-order mark and a first line starting with '#'
// are skipped; that line's newline stays, so line numbers are those of the file.
static const char* Reader(lua_State*, void* pData, size_t* piSize)
{
	auto* pReader = static_cast<tReader*>(pData);
	for (;;)
	{
		size_t iRead = pReader->m_pStream->Read(pReader->m_Buffer, sizeof(pReader->m_Buffer));
		const char* pStart = pReader->m_Buffer;
		const char* pEnd = pStart + iRead;
		if (iRead == 0)
		{
			*piSize = 0;
			return nullptr;
		}
		if (pReader->m_eState == tReader::START)
		{
			if (iRead >= 3 && std::memcmp(pStart, "\xEF\xBB\xBF", 3) == 0)
				pStart += 3;
			pReader->m_eState = pStart < pEnd && *pStart == '#' ? tReader::FIRST_LINE : tReader::BODY;
		}
		if (pReader->m_eState == tReader::FIRST_LINE)
		{
			pStart = static_cast<const char*>(std::memchr(pStart, '\n', static_cast<size_t>(pEnd - pStart)));
			if (pStart == nullptr)
				continue;
			pReader->m_eState = tReader::BODY;
		}
		if (pStart == pEnd)
			continue;
		*piSize = static_cast<size_t>(pEnd - pStart);
		return pStart;
	}
}

bool CLuaScriptEnvironment::DoFile(Stream* pStream, const char* szName)
{
	lua_State* L = m_pVM->GetState();
	lua_checkstack(L, 4);
	tReader reader{pStream, tReader::START, {}};
	if (lua_load(L, Reader, &reader, szName != nullptr ? szName : "?", "t") != LUA_OK)
	{
		Context::LogError("SCRIPT ERROR: %s", lua_tostring(L, -1));
		lua_pop(L, 1);
		return false;
	}
	PushTable(L);
	if (lua_setupvalue(L, -2, 1) == nullptr)
		lua_pop(L, 1);
	return Call(0, 0);
}

bool CLuaScriptEnvironment::Call(int nArgs, int nResults)
{
	return m_pVM->Call(this, nArgs, nResults);
}

} // namespace Talvex3D
