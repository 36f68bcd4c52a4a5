#pragma once

#include <Server/Game/GameScriptClasses.h>
#include <Server/Game/ServerManager.h>
#include <Server/Game/World.h>

#include <Multiplayer/ElementNatives.h>

#include <Engine/TalvexReference.h>

#include <cstdint>

namespace Talvex3D
{

class CDefineHandlers;
class CRovikServer;
class ReflectedClass;
class ReflectedNamespace;

namespace EventHandlers
{
class CEventType;
} // namespace EventHandlers

// The game's element manager: makes the game's elements by type id, turns maps of resources into
// vehicles and pickups, and holds the game's events.
class CRovikServerManager : public CServerManager
{
  public:
	// The game's events, in the order they are created.
	enum eGameEvent
	{
		EVENT_PED_CROUCH,
		EVENT_PED_ENTER_VEHICLE,
		EVENT_PED_EXIT_VEHICLE,
		EVENT_PED_FALL,
		EVENT_PED_JUMP,
		EVENT_PED_SPAWN,
		EVENT_PED_UNCROUCH,
		EVENT_PED_WASTED,
		EVENT_PICKUP_COLLECTED,
		EVENT_RECEIVE_PACKET,
		EVENT_COUNT
	};

	explicit CRovikServerManager(CRovikServer* pServer);

	// A new, unregistered element of the type id (reference count 1, no owner), or null for an id
	// that names no element class.
	CNetObject* Create(int iType) override;
	// Vehicles and pickups of the map's top-level elements, owned by the resource; other elements
	// are ignored. Always true.
	bool LoadMap(const CElementChunk* pMap, CResource* pResource) override;

	// The script API of elements, clients, the world and the game, once at start-up.
	void RegisterFunctions(ReflectedNamespace* pGlobal, CDefineHandlers* pDefines);
	const tElementScriptClasses& GetScriptClasses() const
	{
		return m_ScriptClasses;
	}

	CRovikServer* GetServer() const
	{
		return m_pServer;
	}
	bool IsIVGame() const;
	CWorld* GetWorld() const
	{
		return m_pWorld;
	}
	EventHandlers::CEventType* GetEvent(eGameEvent eEvent) const
	{
		return m_rgpEvents[eEvent];
	}

  private:
	void CreateEvents();
	CNetObject* NewElement(int iType);

	CRovikServer* m_pServer;
	Strong<CWorld> m_pWorld;
	tElementScriptClasses m_ScriptClasses;
	tGameScriptClasses m_GameClasses;
	EventHandlers::CEventType* m_rgpEvents[EVENT_COUNT] = {};
};

} // namespace Talvex3D
