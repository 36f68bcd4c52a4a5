#pragma once

#include <Engine/BaseObject.h>
#include <Engine/Reflection.h>
#include <Engine/ScriptBudget.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Talvex3D
{

class CArgumentArray;
class CReturnValue;
class CDefineHandlers;
class CResource;
class CScripting;
class Stream;

// A script function held by the engine (event handlers, timers, commands, exports). Each
// language binding, and the native-module interfaces, implement Call.
class CFunction : public CBaseObject
{
  public:
	// False when the call failed (the binding has reported the script error). pResults may be
	// null when the caller ignores them.
	virtual bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) = 0;

  protected:
	// A function of a stopped resource runs nothing: its call fails with this error, which names
	// the resource. Always false.
	static bool RefuseStopped(const char* szResource);
};

// One sandbox of one language, made for one script of a resource.
class CScriptEnvironment
{
  public:
	virtual ~CScriptEnvironment() = default;

	// Ends the sandbox when its resource stops.
	virtual void Destroy() = 0;
	// Loads and runs one script file read from the stream; the name is used in messages.
	virtual bool DoFile(Stream* pStream, const char* szName) = 0;

	// The resource that owns this environment, or null, and its name for messages.
	CResource* m_pResource = nullptr;
	std::string m_strResourceName;
	// Set by Destroy: the environment's functions may still be held, but none of them runs.
	bool m_bStopped = false;
};

// One script language.
class CScriptingVM
{
  public:
	explicit CScriptingVM(CScripting* pScripting) : m_pScripting(pScripting)
	{
	}
	virtual ~CScriptingVM() = default;
	CScriptingVM(const CScriptingVM&) = delete;
	CScriptingVM& operator=(const CScriptingVM&) = delete;

	// Publishes the whole reflected tree of the registry's global namespace into the language.
	virtual bool DefineClasses() = 0;
	virtual void CollectGarbage() = 0;
	// A new environment named after the script, or null.
	virtual CScriptEnvironment* CreateEnvironment(const char* szName) = 0;
	// Whether the language takes these values (a client's) in time about in proportion to their
	// size. A language whose own hashing cannot tell apart strings that a client can choose would
	// spend time in the square of their number.
	virtual bool CanTakeInBulk(const CArgumentArray& Arguments) const
	{
		(void)Arguments;
		return true;
	}

	CScripting* m_pScripting;
};

// The registry of the script languages: the reflected API, the script constants and up to 16
// machines, each under the CRC-32 key of its name ("Lua", "SpiderMonkey", "Squirrel").
class CScripting
{
  public:
	// The clock is what the script time budget reads.
	explicit CScripting(const CClock& Clock = CClock::System());
	// Clears the reflected tree, then deletes every machine.
	~CScripting();
	CScripting(const CScripting&) = delete;
	CScripting& operator=(const CScripting&) = delete;

	// Takes ownership of the machine; with 16 machines already present it is not added (false,
	// and the caller keeps it).
	bool AddVM(uint32_t uiKey, CScriptingVM* pVM);
	// The machine added under the case-sensitive key of the name, or null.
	CScriptingVM* GetVM(const char* szName) const;
	size_t GetVMCount() const
	{
		return m_VMCount;
	}
	CScriptingVM* GetVMAt(size_t iIndex) const
	{
		return iIndex < m_VMCount ? m_rgVMs[iIndex].m_pVM : nullptr;
	}
	// Runs every machine's collector, in the order they were added.
	void CollectGarbage();
	// Whether every machine takes these values in time about in proportion to their size.
	bool CanTakeInBulk(const CArgumentArray& Arguments) const;

	// Asks for the environment's resource to be stopped at the server's next frame (a machine
	// does, when the resource holds the memory that others are refused); the resource manager
	// takes the requests, and forgets those of an environment as it goes.
	void RequestStop(CScriptEnvironment* pEnvironment);
	CScriptEnvironment* TakeStopRequest();
	void ForgetStopRequest(CScriptEnvironment* pEnvironment);

	// The root of the script API, named "global"; it holds the classes Stream, Matrix4x4, Vec2, Vec3.
	ReflectedNamespace m_Global;
	// The script constants; not owned.
	CDefineHandlers* m_pDefineHandlers = nullptr;
	// The time budget that every call into any language's scripts runs under.
	CScriptBudget m_Budget;

  private:
	struct tVM
	{
		uint32_t m_uiKey;
		CScriptingVM* m_pVM;
	};

	tVM m_rgVMs[16] = {};
	size_t m_VMCount = 0;
	std::vector<CScriptEnvironment*> m_StopRequests;
};

} // namespace Talvex3D
