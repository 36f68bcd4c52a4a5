#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetworkHandlers.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Assert.h>
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/CRC32Hash.h>
#include <Engine/Context.h>
#include <Engine/Memory.h>
#include <Engine/StringManager.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace Talvex3D
{

CNetworkHandlers::CNetworkHandlers(bool bPassSender) : m_bPassSender(bPassSender)
{
}

CNetworkHandlers::~CNetworkHandlers()
{
	TALVEX_ASSERT(m_iIterating == 0);
	for (auto& [uiHash, Handlers] : m_Handlers)
		for (CNetworkHandler* pHandler : Handlers)
			delete pHandler;
}

uint32_t CNetworkHandlers::GetNameHash(const char* szName, size_t iLength)
{
	return CRC32Hash::GetHash(szName, iLength, true);
}

void CNetworkHandlers::AddHandler(CNetworkHandler* pHandler)
{
	pHandler->m_pTable = this;
	m_Handlers[pHandler->GetNameHash()].push_back(pHandler);
}

template <typename Predicate>
size_t CNetworkHandlers::Remove(std::vector<CNetworkHandler*>& Handlers, Predicate Matches)
{
	size_t iRemoved = 0;
	for (CNetworkHandler* pHandler : Handlers)
	{
		if (pHandler->m_bRemoved || !Matches(pHandler))
			continue;
		pHandler->m_bRemoved = true;
		iRemoved++;
	}
	if (iRemoved != 0)
		m_bHasRemoved = true;
	return iRemoved;
}

size_t CNetworkHandlers::RemoveHandlers(const char* szName, size_t iLength, CResource* pResource)
{
	auto it = m_Handlers.find(GetNameHash(szName, iLength));
	if (it == m_Handlers.end())
		return 0;
	size_t iRemoved = Remove(it->second, [pResource](CNetworkHandler* pHandler) {
		return pResource == nullptr || pHandler->m_pResource == pResource;
	});
	if (m_iIterating <= 0)
		FinishedIterating();
	return iRemoved;
}

size_t CNetworkHandlers::RemoveHandlers(CResource* pResource)
{
	size_t iRemoved = 0;
	for (auto& [uiHash, Handlers] : m_Handlers)
		iRemoved +=
		    Remove(Handlers, [pResource](CNetworkHandler* pHandler) { return pHandler->m_pResource == pResource; });
	if (m_iIterating <= 0)
		FinishedIterating();
	return iRemoved;
}

void CNetworkHandlers::FinishedIterating()
{
	if (!m_bHasRemoved)
		return;
	m_bHasRemoved = false;
	// Detach first: deleting a handler releases its function, which may run script code.
	std::vector<CNetworkHandler*> Removed;
	for (auto it = m_Handlers.begin(); it != m_Handlers.end();)
	{
		std::erase_if(it->second, [&Removed](CNetworkHandler* pHandler) {
			if (!pHandler->m_bRemoved)
				return false;
			Removed.push_back(pHandler);
			return true;
		});
		it = it->second.empty() ? m_Handlers.erase(it) : std::next(it);
	}
	for (CNetworkHandler* pHandler : Removed)
		delete pHandler;
}

size_t CNetworkHandlers::GetHandlerCount() const
{
	size_t iCount = 0;
	for (const auto& [uiHash, Handlers] : m_Handlers)
		iCount += std::count_if(Handlers.begin(), Handlers.end(),
		                        [](const CNetworkHandler* pHandler) { return !pHandler->IsRemoved(); });
	return iCount;
}

bool CNetworkHandlers::Trigger(CBaseObject* pSender, const char* szName, size_t iLength,
                               const CArgumentArray& Arguments)
{
	auto it = m_Handlers.find(GetNameHash(szName, iLength));
	if (it == m_Handlers.end())
		return false;
	bool bRan = false;
	m_iIterating++;
	// The list stays in place while this runs: nothing is erased before the outermost delivery
	// ends. Handlers appended by a handler lie past the count taken here.
	std::vector<CNetworkHandler*>& Handlers = it->second;
	const size_t iCount = Handlers.size();
	for (size_t i = 0; i < iCount; i++)
	{
		CNetworkHandler* pHandler = Handlers[i];
		if (pHandler->m_bRemoved)
			continue;
		pHandler->Execute(pSender, szName, Arguments);
		bRan = true;
	}
	if (--m_iIterating <= 0)
	{
		m_iIterating = 0;
		FinishedIterating();
	}
	return bRan;
}

bool CNetworkHandlers::ProcessNetworkEvent(CBaseObject* pSender, Stream* pStream, CNetObjectMgr* pManager)
{
	size_t iLength = 0;
	std::unique_ptr<char, decltype(&_GFree)> pName(CBinaryReader::ReadString(pStream, &iLength), _GFree);
	if (pName == nullptr)
		return false;
	const char* szName = pName.get();
	CArgumentArray Arguments;
	Arguments.SetContext(pManager);
	const bool bRead = Arguments.Read(pStream);
	if (bRead && Trigger(pSender, szName, iLength, Arguments))
		return true;
	// The name is the client's text: logged written out, and no faster than the client's budget.
	CNetMachine* pClient = dynamic_cast<CNetMachine*>(pSender);
	if (pClient != nullptr && !pClient->MayLog())
		return false;
	const std::string strName = StringManager::EscapeControlCharacters(szName, iLength, false);
	if (!bRead)
		Context::LogWarn("Failed to read network arguments for network event %s.", strName.c_str());
	else
		Context::LogWarn("Network event %s not bound serverside", strName.c_str());
	return false;
}

bool CNetworkHandlers::WriteNetworkEvent(Stream* pStream, const char* szName, const CArgumentArray& Arguments)
{
	return CBinaryWriter::WriteString(pStream, szName, std::strlen(szName)) && Arguments.Write(pStream);
}

} // namespace Talvex3D
