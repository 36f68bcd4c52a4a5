#pragma once

#include <Scripting/CommandHandler.h>

#include <Engine/Logger.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace Talvex3D
{

class CBaseObject;
class CResource;
class CResourceMgr;
class ReflectedNamespace;

// The registry of named commands shared by the console, client chat and scripts. Names are
// case-insensitive. A line beginning with "/" is a command; any other line is chat, handed to
// the command "say". What no handler takes goes to the unhandled-command handler.
class CCommandHandlers
{
  public:
	// Lines, commands and parameters are refused from this many bytes on.
	static constexpr size_t MaxLineLength = 256;

	explicit CCommandHandlers(CResourceMgr* pManager);
	// Deletes every handler, then the unhandled-command handler.
	~CCommandHandlers();
	CCommandHandlers(const CCommandHandlers&) = delete;
	CCommandHandlers& operator=(const CCommandHandlers&) = delete;

	// Registers the natives in the namespace.
	void RegisterFunctions(ReflectedNamespace* pNamespace);

	// Takes the handler and sets its registry, name and key; false (the caller keeps it) when the
	// name exists.
	bool AddCommandHandler(CCommandHandler* pHandler, const char* szName);
	CCommandHandler* GetCommandHandler(const char* szName) const;
	// Unregisters and deletes the handler; false when it is not registered.
	bool RemoveCommandHandler(CCommandHandler* pHandler);
	// Deletes every handler registered by the resource; returns how many. Null removes nothing:
	// the built-ins have no resource.
	size_t RemoveHandlers(CResource* pResource);

	// One console or chat line.
	bool ConsoleCommand(const char* szLine, CBaseObject* pClient, bool bFromConsole);
	// A command line without its leading "/": the command, one separator, the parameters.
	bool ConsoleCommandOnly(const char* szText, CBaseObject* pClient, bool bFromConsole);
	// True when a handler took the command.
	bool Trigger(const char* szCommand, const char* szParameters, CBaseObject* pClient, bool bFromConsole);

	// Takes the handler (deleting the previous one); null leaves none.
	void SetUnhandledCommandHandler(CCommandHandler* pHandler);
	CCommandHandler* GetUnhandledCommandHandler() const
	{
		return m_pUnhandledCommandHandler;
	}

	// When set, script command handlers also receive the client.
	bool GetPassClient() const
	{
		return m_bPassClient;
	}
	void SetPassClient(bool bPassClient)
	{
		m_bPassClient = bPassClient;
	}

	// Where command handlers print. Returns the previous logger; null restores the engine log.
	Logger* SetLogger(Logger* pLogger);
	Logger* GetLogger() const
	{
		return m_pLogger;
	}

	CResourceMgr* GetManager() const
	{
		return m_pManager;
	}
	// The handlers by name key, in map order.
	const std::unordered_map<uint32_t, CCommandHandler*>& GetCommandHandlers() const
	{
		return m_Handlers;
	}

	static uint32_t GetNameHash(const char* szName);

  private:
	void Unhandled(const char* szCommand, const char* szParameters, CBaseObject* pClient, bool bFromConsole);

	CResourceMgr* m_pManager;
	std::unordered_map<uint32_t, CCommandHandler*> m_Handlers;
	CCommandHandler* m_pUnhandledCommandHandler = nullptr;
	bool m_bPassClient = false;
	Logger m_EngineLogger;
	Logger* m_pLogger = &m_EngineLogger;
};

} // namespace Talvex3D
