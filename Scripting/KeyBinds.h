#pragma once

#include <Engine/RemovalList.h>
#include <Engine/TalvexReference.h>

#include <cstdint>
#include <map>

namespace Talvex3D
{

class CBaseObject;
class CDefineHandlers;
class CFunction;
class CKeyBinds;
class CKeyEvent;
class CResource;
class CResourceMgr;
class ReflectedClass;
class ReflectedNamespace;

enum eKeyState : uint32_t
{
	KEYSTATE_UP = 0,
	KEYSTATE_DOWN = 1,
	KEYSTATE_BOTH = 2,
};

// Something that runs when a client reports a key.
class CKeyBind
{
  public:
	CKeyBind() = default;
	virtual ~CKeyBind() = default;
	CKeyBind(const CKeyBind&) = delete;
	CKeyBind& operator=(const CKeyBind&) = delete;

	virtual void Execute(CBaseObject* pClient, CKeyEvent* pEvent) = 0;
	// Whether a report of that direction and repeat count runs this bind.
	virtual bool Accepts(bool bDown, uint32_t uiRepeat) const
	{
		(void)bDown;
		(void)uiRepeat;
		return true;
	}
	// The resource that made the bind, or null.
	virtual CResource* GetResource() const
	{
		return nullptr;
	}

	// Removed while binds were being walked; destroyed when the outermost walk ends.
	bool m_bRemoved = false;
};

// A script function bound by a resource to a key code.
class CScriptKeyBind : public CKeyBind
{
  public:
	CScriptKeyBind(CKeyBinds* pKeyBinds, CResource* pResource, uint32_t uiKeyCode, uint32_t uiState, bool bFireOnRepeat,
	               CFunction* pFunction);

	// Calls the function with (event), or (event, client) when the registry passes the client.
	void Execute(CBaseObject* pClient, CKeyEvent* pEvent) override;
	// Not on repeats unless asked for; on release, press or both as the state says.
	bool Accepts(bool bDown, uint32_t uiRepeat) const override;
	CResource* GetResource() const override
	{
		return m_pResource;
	}

	CKeyBinds* m_pKeyBinds;
	CResource* m_pResource;
	uint32_t m_uiKeyCode;
	// An eKeyState.
	uint32_t m_uiState;
	bool m_bFireOnRepeat;
	Strong<CFunction> m_pFunction;
};

// The key binds of every resource, by key code. Binds removed while a key report is being
// dispatched (a bound function may unbind keys or stop its resource) are only marked; the
// outermost dispatch destroys them when it ends. Binds added meanwhile wait for the next report.
class CKeyBinds
{
  public:
	explicit CKeyBinds(CResourceMgr* pManager);
	// Destroys every bind.
	~CKeyBinds();
	CKeyBinds(const CKeyBinds&) = delete;
	CKeyBinds& operator=(const CKeyBinds&) = delete;

	// Registers bindKey, unbindKey, unbindAllKeys and the class "KeyEvent" in the namespace.
	void RegisterFunctions(ReflectedNamespace* pNamespace);
	// Defines the key states, the scancodes, the key codes and the key modifiers, in that order.
	static void RegisterDefines(CDefineHandlers* pDefineHandlers);

	// Takes ownership of the bind and files it under the key code.
	void AddBind(uint32_t uiKeyCode, CKeyBind* pBind);
	// The binds of the key code owned by the resource (every bind of the key when the resource
	// is null); returns how many were removed.
	size_t RemoveBinds(uint32_t uiKeyCode, CResource* pResource);
	// Every bind of the resource; returns how many.
	size_t RemoveHandlers(CResource* pResource);

	// The entry point for a client's key report (packet dispatch calls it): runs the binds of
	// the key code that accept the report. pClient may be null.
	void ProcessKeyReport(CBaseObject* pClient, bool bDown, uint32_t uiScanCode, uint32_t uiKeyCode, uint16_t usMod,
	                      uint32_t uiRepeat);

	// Binds not marked for removal.
	size_t GetBindCount() const;
	CResourceMgr* GetManager() const
	{
		return m_pManager;
	}
	ReflectedClass* GetKeyEventClass() const
	{
		return m_pKeyEventClass;
	}
	bool GetPassClient() const
	{
		return m_bPassClient != 0;
	}
	// The game server sets this: bound functions then also receive the client.
	void SetPassClient(bool bPassClient)
	{
		m_bPassClient = bPassClient ? 1 : 0;
	}

  private:
	// Removes from the key's binds; drops the key's list once it is empty and not walked.
	template <typename Predicate> size_t Remove(uint32_t uiKeyCode, Predicate Matches);

	uint8_t m_bPassClient = 0;
	CResourceMgr* m_pManager;
	// One list per key code, in the order the binds were made.
	std::map<uint32_t, CRemovalList<CKeyBind>> m_Binds;
	ReflectedClass* m_pKeyEventClass = nullptr;
};

} // namespace Talvex3D
