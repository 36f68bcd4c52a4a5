/*
 * Keeps the command registry: a map from a CRC32 name hash to a handler the registry owns, so
 * names with equal hashes count as one command. A line passes from ConsoleCommand through
 * ConsoleCommandOnly to Trigger. Trigger finds the handler, checks console-only access and calls
 * Execute, and a miss goes to Unhandled. Handlers given to AddCommandHandler or
 * SetUnhandledCommandHandler are deleted on removal or destruction.
 */
#include <Scripting/CommandHandlers.h>

#include <Engine/CRC32Hash.h>

#include <cstring>
#include <vector>

namespace Talvex3D
{

CCommandHandlers::CCommandHandlers(CResourceMgr* pManager) : m_pManager(pManager)
{
}

CCommandHandlers::~CCommandHandlers()
{
	for (auto& [uiHash, pHandler] : m_Handlers)
		delete pHandler;
	m_Handlers.clear();
	delete m_pUnhandledCommandHandler;
}

uint32_t CCommandHandlers::GetNameHash(const char* szName)
{
	return CRC32Hash::GetHash(szName, strlen(szName), true);
}

bool CCommandHandlers::AddCommandHandler(CCommandHandler* pHandler, const char* szName)
{
	uint32_t uiHash = GetNameHash(szName);
	// emplace keeps the existing entry when the hash matches, so the name is refused.
	if (!m_Handlers.emplace(uiHash, pHandler).second)
		return false;
	pHandler->m_pCommandHandlers = this;
	pHandler->m_uiHash = uiHash;
	pHandler->m_strName = szName;
	return true;
}

CCommandHandler* CCommandHandlers::GetCommandHandler(const char* szName) const
{
	auto it = m_Handlers.find(GetNameHash(szName));
	return it != m_Handlers.end() ? it->second : nullptr;
}

bool CCommandHandlers::RemoveCommandHandler(CCommandHandler* pHandler)
{
	auto it = m_Handlers.find(pHandler->m_uiHash);
	// The pointer check refuses a handler that was never added but has the same key.
	if (it == m_Handlers.end() || it->second != pHandler)
		return false;
	m_Handlers.erase(it);
	delete pHandler;
	return true;
}

size_t CCommandHandlers::RemoveHandlers(CResource* pResource)
{
	if (pResource == nullptr)
		return 0;
	std::vector<CCommandHandler*> Removed;
	std::erase_if(m_Handlers, [pResource, &Removed](const auto& Entry) {
		if (Entry.second->m_pResource != pResource)
			return false;
		Removed.push_back(Entry.second);
		return true;
	});
	// Deleted once the table is consistent again: a handler's function may run script code as it goes.
	for (CCommandHandler* pHandler : Removed)
		delete pHandler;
	return Removed.size();
}

void CCommandHandlers::SetUnhandledCommandHandler(CCommandHandler* pHandler)
{
	// This return keeps the delete from destroying the handler being kept.
	if (pHandler == m_pUnhandledCommandHandler)
		return;
	delete m_pUnhandledCommandHandler;
	m_pUnhandledCommandHandler = pHandler;
	if (pHandler != nullptr)
		pHandler->m_pCommandHandlers = this;
}

Logger* CCommandHandlers::SetLogger(Logger* pLogger)
{
	Logger* pPrevious = m_pLogger;
	m_pLogger = pLogger != nullptr ? pLogger : &m_EngineLogger;
	return pPrevious;
}

void CCommandHandlers::Unhandled(const char* szCommand, const char* szParameters, CBaseObject* pClient,
                                 bool bFromConsole)
{
	CCommandHandler* pHandler = m_pUnhandledCommandHandler;
	if (pHandler != nullptr && (!pHandler->m_bConsoleOnly || bFromConsole))
		pHandler->Execute(szCommand, szParameters, pClient);
}

bool CCommandHandlers::ConsoleCommand(const char* szLine, CBaseObject* pClient, bool bFromConsole)
{
	// A line of 256 bytes or more is refused outright.
	size_t iLength = strnlen(szLine, MaxLineLength);
	if (iLength == 0 || iLength >= MaxLineLength)
		return false;
	if (szLine[0] != '/')
	{
		// Chat is the command "say", with the whole line as its parameters.
		if (Trigger("say", szLine, pClient, bFromConsole))
			return true;
		Unhandled("say", szLine, pClient, bFromConsole);
		return false;
	}
	// A lone "/" names no command.
	if (szLine[1] == '\0')
		return false;
	return ConsoleCommandOnly(szLine + 1, pClient, bFromConsole);
}

bool CCommandHandlers::ConsoleCommandOnly(const char* szText, CBaseObject* pClient, bool bFromConsole)
{
	char szCommand[MaxLineLength + 1];
	size_t iLength = strnlen(szText, MaxLineLength);
	memcpy(szCommand, szText, iLength);
	szCommand[iLength] = '\0';

	// "kick  bob" gives the command "kick" and the parameters " bob".
	size_t iEnd = strcspn(szCommand, " \r\n");
	if (szCommand[iEnd] == '\0')
	{
		if (Trigger(szCommand, "", pClient, bFromConsole))
			return true;
		Unhandled(szCommand, nullptr, pClient, bFromConsole);
		return false;
	}
	// One separator goes; any further blanks belong to the parameters.
	szCommand[iEnd] = '\0';
	const char* szParameters = szCommand + iEnd + 1;
	if (Trigger(szCommand, szParameters, pClient, bFromConsole))
		return true;
	Unhandled(szCommand, szParameters, pClient, bFromConsole);
	return false;
}

bool CCommandHandlers::Trigger(const char* szCommand, const char* szParameters, CBaseObject* pClient, bool bFromConsole)
{
	if (szParameters == nullptr)
		szParameters = "";
	size_t iLength = strnlen(szParameters, MaxLineLength);
	// This keeps the copy and its NUL within the buffer.
	if (iLength >= MaxLineLength)
		return false;
	CCommandHandler* pHandler = GetCommandHandler(szCommand);
	if (pHandler == nullptr)
		return false;
	if (pHandler->m_bConsoleOnly && !bFromConsole)
		return false;

	char szCopy[MaxLineLength];
	memcpy(szCopy, szParameters, iLength);
	// Trailing CR and LF are stripped: "a b\r\n" reaches Execute as "a b".
	while (iLength > 0 && (szCopy[iLength - 1] == '\r' || szCopy[iLength - 1] == '\n'))
		iLength--;
	szCopy[iLength] = '\0';
	pHandler->Execute(szCommand, szCopy, pClient);
	return true;
}

} // namespace Talvex3D
