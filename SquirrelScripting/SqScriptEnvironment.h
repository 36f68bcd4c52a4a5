#pragma once

#include <Engine/Scripting.h>
#include <SquirrelScripting/SquirrelReference.h>

#include <squirrel.h>

#include <cstdint>

namespace Talvex3D
{

class CSqScripting;
class Stream;

// The environment of one resource: its own Squirrel thread, whose root table holds a whitelist of
// the shared globals and the script API, and its own copy of the constant table.
class CSqScriptEnvironment : public CScriptEnvironment
{
  public:
	explicit CSqScriptEnvironment(CSqScripting* pVM);
	~CSqScriptEnvironment() override;

	void Destroy() override;
	bool DoFile(Stream* pStream, const char* szName) override;

	// Installs this environment's constant table for a compile or call, saving the current one on
	// the thread's stack; RestoreTables keeps what the script declared and reinstalls the saved one.
	void SetTables();
	void RestoreTables();

	HSQUIRRELVM GetThread() const
	{
		return m_pThread;
	}
	// What the values its thread (root table, stack) and its constants reach take.
	size_t GetMemoryReached() const
	{
		const HSQOBJECT Roots[] = {m_ThreadObject.m_Object, m_ConstTable.m_Object};
		return static_cast<size_t>(sq_getreachablememory(m_pThread, Roots, 2));
	}
	CSqScripting* GetVM() const
	{
		return m_pVM;
	}
	uint64_t GetSerial() const
	{
		return m_uiSerial;
	}

	CSqScriptEnvironment* m_pPrevious = nullptr;
	CSqScriptEnvironment* m_pNext = nullptr;
	// Calls of this environment in progress; Destroy during one is carried out when the last returns.
	int m_iRunning = 0;
	bool m_bDestroyPending = false;

  private:
	CSqScripting* m_pVM;
	HSQUIRRELVM m_pThread = nullptr;
	tSquirrelStrongReference m_ThreadObject;
	tSquirrelStrongReference m_ConstTable;
	uint64_t m_uiSerial;
};

} // namespace Talvex3D
