/*
 * Keeps one list of handlers per event-name hash and delivers named network events to them.
 * AddHandler and the RemoveHandlers overloads edit the lists, and Trigger walks one list while
 * m_iIterating counts the deliveries in progress. ProcessNetworkEvent reads a name and an argument
 * array from a client's stream, checks the arguments with the scripting languages, then calls
 * Trigger. When nothing runs, it logs why, limited by the sending client's log budget.
 * WriteNetworkEvent writes the same payload in the order ProcessNetworkEvent reads it.
 */
#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetworkHandlers.h>

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentReadFailure.h>
#include <Engine/Assert.h>
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/CRC32Hash.h>
#include <Engine/Context.h>
#include <Engine/Memory.h>
#include <Engine/Scripting.h>
#include <Engine/StringManager.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace Talvex3D
{

CNetworkHandlers::CNetworkHandlers(bool bPassSender, const CScripting* pScripting)
    : m_bPassSender(bPassSender), m_pScripting(pScripting)
{
}

CNetworkHandlers::~CNetworkHandlers()
{
	TALVEX_ASSERT(m_iIterating == 0);
}

uint32_t CNetworkHandlers::GetNameHash(const char* szName, size_t iLength)
{
	return CRC32Hash::GetHash(szName, iLength, true);
}

void CNetworkHandlers::AddHandler(CNetworkHandler* pHandler)
{
	// Set before the handler is stored, so that Execute can read GetPassSender through GetTable().
	pHandler->m_pTable = this;
	// operator[] creates an empty list the first time a name's hash is seen.
	m_Handlers[pHandler->GetNameHash()].Add(pHandler);
}

// Looked up again by hash: deleting a handler releases its function, which may run script code
// that adds handlers and so moves the map's iterators.
void CNetworkHandlers::EraseIfEmpty(uint32_t uiHash)
{
	auto it = m_Handlers.find(uiHash);
	if (it != m_Handlers.end() && !it->second.IsWalking() && it->second.GetItems().empty())
		m_Handlers.erase(it);
}

size_t CNetworkHandlers::RemoveHandlers(const char* szName, size_t iLength, CResource* pResource)
{
	const uint32_t uiHash = GetNameHash(szName, iLength);
	auto it = m_Handlers.find(uiHash);
	if (it == m_Handlers.end())
		return 0;
	// A null pResource matches every handler of the name.
	size_t iRemoved = it->second.Remove(
	    [pResource](CNetworkHandler* pHandler) { return pResource == nullptr || pHandler->m_pResource == pResource; });
	EraseIfEmpty(uiHash);
	return iRemoved;
}

size_t CNetworkHandlers::RemoveHandlers(CResource* pResource)
{
	// The keys are copied first because EraseIfEmpty erases map entries and script code run by
	// deleted handlers may add new ones, either of which would break a range-for over the map.
	std::vector<uint32_t> Hashes;
	for (const auto& [uiHash, Handlers] : m_Handlers)
		Hashes.push_back(uiHash);
	size_t iRemoved = 0;
	for (uint32_t uiHash : Hashes)
	{
		auto it = m_Handlers.find(uiHash);
		if (it == m_Handlers.end())
			continue;
		iRemoved +=
		    it->second.Remove([pResource](CNetworkHandler* pHandler) { return pHandler->m_pResource == pResource; });
		EraseIfEmpty(uiHash);
	}
	return iRemoved;
}

size_t CNetworkHandlers::GetHandlerCount() const
{
	size_t iCount = 0;
	for (const auto& [uiHash, Handlers] : m_Handlers)
		iCount += Handlers.GetCount();
	return iCount;
}

bool CNetworkHandlers::Trigger(CBaseObject* pSender, const char* szName, size_t iLength,
                               const CArgumentArray& Arguments)
{
	const uint32_t uiHash = GetNameHash(szName, iLength);
	auto it = m_Handlers.find(uiHash);
	if (it == m_Handlers.end())
		return false;
	bool bRan = false;
	// The destructor asserts this count is back to zero.
	m_iIterating++;
	// Handlers appended by a handler wait for the next delivery.
	it->second.Walk([&](CNetworkHandler* pHandler) {
		pHandler->Execute(pSender, szName, Arguments);
		bRan = true;
	});
	m_iIterating--;
	// Handlers that removed themselves during the walk may have left the list empty. It is dropped
	// by hash, not through it, since the map may have rehashed meanwhile.
	EraseIfEmpty(uiHash);
	return bRan;
}

bool CNetworkHandlers::ProcessNetworkEvent(CBaseObject* pSender, Stream* pStream, CNetObjectMgr* pManager)
{
	size_t iLength = 0;
	// The deleter frees the name on every return path below.
	std::unique_ptr<char, decltype(&_GFree)> pName(CBinaryReader::ReadString(pStream, &iLength), _GFree);
	if (pName == nullptr)
		return false;
	const char* szName = pName.get();
	CArgumentArray Arguments;
	Arguments.SetContext(pManager);
	bool bRead;
	std::string strFailure;
	{
		// Scoped so that the reason Read gives is taken before the logging below runs.
		CArgumentReadFailure Failure;
		bRead = Arguments.Read(pStream);
		if (!bRead)
			strFailure = Failure.GetReason();
	}
	// Counted as taken when reading failed or no scripting is set, so that the "Refused" warning
	// is logged only for arguments that were read and then rejected.
	const bool bTaken = !bRead || m_pScripting == nullptr || m_pScripting->CanTakeInBulk(Arguments);
	if (bRead && bTaken && Trigger(pSender, szName, iLength, Arguments))
		return true;
	// The name and the arguments are the client's: each line is logged no faster than the
	// client's budget, and the name written out.
	CNetMachine* pClient = dynamic_cast<CNetMachine*>(pSender);
	auto MayLog = [pClient] { return pClient == nullptr || pClient->MayLog(); };
	if (!strFailure.empty() && MayLog())
		Context::LogWarn("%s", strFailure.c_str());
	if (!MayLog())
		return false;
	// The name comes from the client, so control characters are escaped before it reaches the log.
	const std::string strName = StringManager::EscapeControlCharacters(szName, iLength, false);
	if (!bRead)
		Context::LogWarn("Failed to read network arguments for network event %s.", strName.c_str());
	else if (!bTaken)
		Context::LogWarn("Refused network event %s: too many of its strings look alike to a script language's hash.",
		                 strName.c_str());
	else
		Context::LogWarn("Network event %s not bound serverside", strName.c_str());
	return false;
}

bool CNetworkHandlers::WriteNetworkEvent(Stream* pStream, const char* szName, const CArgumentArray& Arguments)
{
	// The arguments are not written when the name cannot be.
	return CBinaryWriter::WriteString(pStream, szName, std::strlen(szName)) && Arguments.Write(pStream);
}

} // namespace Talvex3D
