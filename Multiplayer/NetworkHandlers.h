#pragma once

#include <Engine/RemovalList.h>
#include <Multiplayer/NetworkHandler.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

class CArgumentArray;
class CBaseObject;
class CNetObjectMgr;
class CResource;
class CScripting;
class ReflectedNamespace;
class Stream;

// The handlers of named network events (packet 11), by the name's case-insensitive key, each
// name's handlers in the order they were added. Main thread only.
//
// Handlers removed while any event is being delivered (by a handler, or by a resource stopping
// inside one) are only marked; the outermost delivery deletes them when it ends. Handlers added
// during a delivery are not called by it.
class CNetworkHandlers
{
  public:
	// Events from clients are refused when a language of pScripting (if given) cannot take their
	// arguments in time in proportion to their size.
	explicit CNetworkHandlers(bool bPassSender = false, const CScripting* pScripting = nullptr);
	// Deletes every handler; no delivery may be running.
	~CNetworkHandlers();
	CNetworkHandlers(const CNetworkHandlers&) = delete;
	CNetworkHandlers& operator=(const CNetworkHandlers&) = delete;

	// Registers addNetworkHandler and removeNetworkHandler in the namespace.
	void RegisterFunctions(ReflectedNamespace* pNamespace);

	// The key of an event name: CRC-32 of the name folded to lower case.
	static uint32_t GetNameHash(const char* szName, size_t iLength);

	// Takes ownership and appends the handler after the other handlers of its name.
	void AddHandler(CNetworkHandler* pHandler);
	// The handlers of the name owned by pResource (every handler of the name when it is null);
	// returns how many.
	size_t RemoveHandlers(const char* szName, size_t iLength, CResource* pResource);
	// Every handler owned by the resource (its clean-up when it stops); returns how many.
	size_t RemoveHandlers(CResource* pResource);
	// Calls each handler of the name in order; true when at least one ran.
	bool Trigger(CBaseObject* pSender, const char* szName, size_t iLength, const CArgumentArray& Arguments);
	// Packet 11 from a client: reads the name and the arguments (element values are resolved
	// against pManager) and delivers the event. A malformed name drops the packet silently;
	// unreadable arguments, arguments a language cannot take in bulk (not delivered) and an event
	// nobody handles are logged. True when a handler ran.
	bool ProcessNetworkEvent(CBaseObject* pSender, Stream* pStream, CNetObjectMgr* pManager);
	// The payload of packet 11: the name, then the argument array. False when a value cannot travel.
	static bool WriteNetworkEvent(Stream* pStream, const char* szName, const CArgumentArray& Arguments);

	// Handlers receive the sending client before the arguments (set on the server).
	bool GetPassSender() const
	{
		return m_bPassSender;
	}
	void SetPassSender(bool bPassSender)
	{
		m_bPassSender = bPassSender;
	}
	// Deliveries in progress.
	int GetIterating() const
	{
		return m_iIterating;
	}
	// Handlers not marked removed.
	size_t GetHandlerCount() const;

  private:
	// Drops the name's list once it is empty and no delivery walks it.
	void EraseIfEmpty(uint32_t uiHash);

	bool m_bPassSender;
	const CScripting* m_pScripting;
	int32_t m_iIterating = 0;
	// One list per name hash. The map never moves its elements, so a list stays in place while
	// a delivery walks it even when handlers for new names are added.
	std::unordered_map<uint32_t, CRemovalList<CNetworkHandler>> m_Handlers;
};

} // namespace Talvex3D
