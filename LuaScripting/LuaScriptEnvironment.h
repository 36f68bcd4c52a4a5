#pragma once

#include <Engine/BaseObject.h>
#include <Engine/Scripting.h>
#include <LuaScripting/LuaReference.h>

#include <lua.hpp>

namespace Talvex3D
{

class CLuaScripting;
class Stream;

// The sandbox of one resource: a table that is _ENV of all its scripts, holding a chosen part of
// the standard libraries, the constants and the script API. Globals that scripts define live in
// the table's metatable, so no two resources see each other's.
class CLuaScriptEnvironment : public CBaseObject, public CScriptEnvironment
{
  public:
	explicit CLuaScriptEnvironment(CLuaScripting* pVM);

	// Drops the creator's reference; the sandbox goes with the last one.
	void Destroy() override;
	// Loads the text chunk read from the stream and runs it in the sandbox; errors are logged.
	bool DoFile(Stream* pStream, const char* szName) override;
	// Runs the function below its nArgs arguments in this sandbox.
	bool Call(int nArgs, int nResults);

	void PushTable(lua_State* L) const
	{
		m_Table.Push(L);
	}
	CLuaScripting* GetVM() const
	{
		return m_pVM;
	}
	// The machine's account for what this environment's code makes.
	uint32_t GetAccount() const
	{
		return m_uAccount;
	}

  private:
	CLuaScripting* m_pVM;
	uint32_t m_uAccount;
	CLuaStrongReference m_Table;
};

} // namespace Talvex3D
