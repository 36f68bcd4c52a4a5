#include <Server/Core/ClientRegistry.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Services/BrimwoldGameProtocolHandler.h>

#include <Network/NetSystem.h>
#include <Network/Packet.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace Talvex3D
{

namespace
{

constexpr const char* PRODUCT_NAME = "Morvane";
constexpr size_t CACHE_TEXT = 255;  // player names, rule names and values in the cache
constexpr size_t REPLY_TEXT = 254;  // the same in a reply
constexpr size_t MAX_ENTRIES = 256; // players and rules in the cache

constexpr uint8_t REQUEST_INFO = 1;
constexpr uint8_t REQUEST_PLAYERS = 2;
constexpr uint8_t REQUEST_RESERVED = 4;
constexpr uint8_t REQUEST_RULES = 8;

// Reads the request's bytes in order; any read past the end fails the request.
struct CRequestReader
{
	const uint8_t* m_pData;
	size_t m_iLength;
	size_t m_iAt = 0;

	bool U8(uint8_t& ucValue)
	{
		if (m_iAt >= m_iLength)
			return false;
		ucValue = m_pData[m_iAt++];
		return true;
	}
};

struct CReplyWriter
{
	std::vector<uint8_t>& m_Bytes;

	void U8(uint8_t ucValue)
	{
		m_Bytes.push_back(ucValue);
	}
	void U16(uint16_t usValue)
	{
		U8(uint8_t(usValue));
		U8(uint8_t(usValue >> 8));
	}
	void U32(uint32_t uiValue)
	{
		U16(uint16_t(uiValue));
		U16(uint16_t(uiValue >> 16));
	}
	// u8 length + 1, the bytes, a zero byte.
	void String(const std::string& strText)
	{
		const size_t iLength = std::min(strText.size(), REPLY_TEXT);
		U8(uint8_t(iLength + 1));
		m_Bytes.insert(m_Bytes.end(), strText.begin(), strText.begin() + iLength);
		U8(0);
	}
	static size_t StringSize(const std::string& strText)
	{
		return std::min(strText.size(), REPLY_TEXT) + 2;
	}
};

} // namespace

bool CBrimwoldGameProtocolHandler::Start()
{
	// Queries may arrive before the first frame ends: they are answered from a full reply.
	UpdateResponse();
	SetEnabled(m_Settings.m_bQueryEnabled);
	return true;
}

void CBrimwoldGameProtocolHandler::Pulse()
{
	UpdateResponse();
}

void CBrimwoldGameProtocolHandler::SetEnabled(bool bEnabled)
{
	CLockable::CLock Lock(&m_Mutex);
	m_bEnabled = bEnabled;
}

void CBrimwoldGameProtocolHandler::UpdateResponse()
{
	// Runs every frame and nearly always finds the cache current. Only this thread writes the
	// cache, so it compares without the lock and takes the lock at the first difference, holding
	// it to the end: a query sees the cache either all before or all after the update.
	std::optional<CLockable::CLock> Lock;
	auto Update = [&](auto& Field, const auto& Value) {
		if (Field == Value)
			return;
		if (!Lock)
			Lock.emplace(&m_Mutex);
		Field = Value;
	};
	auto UpdateCut = [&](std::string& strField, const char* szText) {
		const size_t iLength = strnlen(szText, CACHE_TEXT);
		if (strField.size() == iLength && memcmp(strField.data(), szText, iLength) == 0)
			return;
		if (!Lock)
			Lock.emplace(&m_Mutex);
		strField.assign(szText, iLength);
	};
	const CServerSettings& Settings = m_Settings;
	Update(m_ucGameId, uint8_t(m_Identity.m_iGameId));
	Update(m_bPassword, m_Identity.HasPassword());
	Update(m_strServerName, Settings.m_strServerName);
	Update(m_strGameMode, Settings.m_strGameMode);
	Update(m_strMapName, Settings.m_strMapName);
	Update(m_ucPlayers, uint8_t(m_Clients.GetPlayerCount()));
	Update(m_ucMaxPlayers, uint8_t(Settings.m_uiMaxPlayers));

	// Entries are overwritten in place, so a warmed-up cache does not allocate.
	const CNetMachines& Clients = m_Clients.GetNetMachines();
	size_t iPlayerCount = 0;
	for (size_t i = Clients.NextMachine(0); i < MAX_NET_MACHINES && iPlayerCount < MAX_ENTRIES;
	     i = Clients.NextMachine(i + 1))
	{
		CNetMachine* pClient = Clients.GetMachine(i);
		if (pClient == nullptr || pClient->IsConsole())
			continue;
		if (m_Players.size() <= iPlayerCount)
		{
			if (!Lock)
				Lock.emplace(&m_Mutex);
			m_Players.emplace_back();
		}
		tPlayer& Player = m_Players[iPlayerCount++];
		Update(Player.m_ucIndex, uint8_t(i));
		UpdateCut(Player.m_strName, pClient->GetName());
	}
	Update(m_iPlayerCount, iPlayerCount);
	size_t iRuleCount = 0;
	for (const CServerIdentity::tRule& Rule : m_Identity.GetRules())
	{
		if (iRuleCount == MAX_ENTRIES)
			break;
		if (m_Rules.size() <= iRuleCount)
		{
			if (!Lock)
				Lock.emplace(&m_Mutex);
			m_Rules.emplace_back();
		}
		tRule& Entry = m_Rules[iRuleCount++];
		UpdateCut(Entry.m_strName, Rule.m_strName.c_str());
		UpdateCut(Entry.m_strValue, Rule.m_strValue.c_str());
	}
	Update(m_iRuleCount, iRuleCount);
}

bool CBrimwoldGameProtocolHandler::BuildReply(const uint8_t* pRequest, size_t iLength, std::vector<uint8_t>& Reply)
{
	CRequestReader Request{pRequest, iLength};
	uint8_t rgHead[6];
	for (uint8_t& ucByte : rgHead)
	{
		if (!Request.U8(ucByte))
			return false;
	}
	const uint32_t uiMagic =
	    uint32_t(rgHead[2]) | uint32_t(rgHead[3]) << 8 | uint32_t(rgHead[4]) << 16 | uint32_t(rgHead[5]) << 24;
	uint8_t ucVersion, ucType;
	if (rgHead[0] != 0xFF || rgHead[1] != 0xFF || uiMagic != MAGIC || !Request.U8(ucVersion) || ucVersion != 1 ||
	    !Request.U8(ucType))
		return false;
	uint8_t ucRequestFlags = 0, ucInfoFlags = 0, ucPlayerFlags = 0, ucIgnored;
	if (ucType == 1)
	{
		if (!Request.U8(ucRequestFlags))
			return false;
		if ((ucRequestFlags & REQUEST_INFO) && !Request.U8(ucInfoFlags))
			return false;
		if ((ucRequestFlags & REQUEST_RESERVED) && !Request.U8(ucIgnored))
			return false;
		if ((ucRequestFlags & REQUEST_PLAYERS) && !Request.U8(ucPlayerFlags))
			return false;
		if ((ucRequestFlags & REQUEST_PLAYERS) && (ucPlayerFlags & 0x40) && !Request.U8(ucIgnored))
			return false;
	}

	Reply.clear();
	CReplyWriter Out{Reply};
	Out.U16(0xFFFF);
	Out.U32(MAGIC);
	Out.U8(1);
	Out.U8(ucType == 1 ? 129 : 128);
	if (ucType != 1)
		return true;
	Out.U8(m_ucGameId);
	Out.U8(ucRequestFlags & 15);
	if (ucRequestFlags & REQUEST_INFO)
	{
		ucInfoFlags &= 127;
		Out.U8(ucInfoFlags);
		if (ucInfoFlags & 1)
			Out.String(PRODUCT_NAME);
		if (ucInfoFlags & 2)
			Out.U8(m_bPassword ? 5 : 4);
		if (ucInfoFlags & 4)
			Out.String(m_strServerName);
		if (ucInfoFlags & 8)
			Out.String(m_strGameMode);
		if (ucInfoFlags & 16)
			Out.String(m_strMapName);
		if (ucInfoFlags & 32)
			Out.U8(m_ucPlayers);
		if (ucInfoFlags & 64)
			Out.U8(m_ucMaxPlayers);
	}
	if (ucRequestFlags & REQUEST_RESERVED)
		Out.U8(0);

	// What does not fit one datagram is left out, keeping each count true to its entries: the
	// rules' count byte is reserved while players are placed.
	const size_t iRulesHead = (ucRequestFlags & REQUEST_RULES) ? 1 : 0;
	if (ucRequestFlags & REQUEST_PLAYERS)
	{
		ucPlayerFlags &= 3;
		size_t iSpace = MAX_REPLY_SIZE - std::min(MAX_REPLY_SIZE, Reply.size() + 2 + iRulesHead);
		size_t iCount = 0;
		for (; iCount < std::min<size_t>(m_iPlayerCount, 255); iCount++)
		{
			const size_t iSize = ((ucPlayerFlags & 1) ? 1 : 0) +
			                     ((ucPlayerFlags & 2) ? CReplyWriter::StringSize(m_Players[iCount].m_strName) : 0);
			if (iSize > iSpace)
				break;
			iSpace -= iSize;
		}
		Out.U8(uint8_t(iCount));
		if (iCount > 0)
		{
			Out.U8(ucPlayerFlags);
			for (size_t i = 0; i < iCount; i++)
			{
				if (ucPlayerFlags & 1)
					Out.U8(m_Players[i].m_ucIndex);
				if (ucPlayerFlags & 2)
					Out.String(m_Players[i].m_strName);
			}
		}
	}
	if (ucRequestFlags & REQUEST_RULES)
	{
		size_t iSpace = MAX_REPLY_SIZE - std::min(MAX_REPLY_SIZE, Reply.size() + 1);
		size_t iCount = 0;
		for (; iCount < std::min<size_t>(m_iRuleCount, 255); iCount++)
		{
			const size_t iSize = CReplyWriter::StringSize(m_Rules[iCount].m_strName) +
			                     CReplyWriter::StringSize(m_Rules[iCount].m_strValue);
			if (iSize > iSpace)
				break;
			iSpace -= iSize;
		}
		Out.U8(uint8_t(iCount));
		for (size_t i = 0; i < iCount; i++)
		{
			Out.String(m_Rules[i].m_strName);
			Out.String(m_Rules[i].m_strValue);
		}
	}
	return true;
}

bool CBrimwoldGameProtocolHandler::Admit(uint32_t uiAddress)
{
	const uint64_t ullNow = m_Clock.GetTicks();
	auto it = m_Buckets.find(uiAddress);
	if (it == m_Buckets.end())
	{
		if (m_Buckets.size() >= MAX_TRACKED_ADDRESSES)
		{
			// Forget the addresses whose allowance has refilled: they are as good as new.
			std::erase_if(m_Buckets, [&](const auto& Entry) {
				return Entry.second.m_dTokens + double(ullNow - Entry.second.m_ullLastTicks) * RATE / 1000.0 >= BURST;
			});
			if (m_Buckets.size() >= MAX_TRACKED_ADDRESSES)
				m_Buckets.clear();
		}
		it = m_Buckets.emplace(uiAddress, tBucket{BURST, ullNow}).first;
	}
	tBucket& Bucket = it->second;
	Bucket.m_dTokens = std::min(BURST, Bucket.m_dTokens + double(ullNow - Bucket.m_ullLastTicks) * RATE / 1000.0);
	Bucket.m_ullLastTicks = ullNow;
	if (Bucket.m_dTokens < 1.0)
		return false;
	Bucket.m_dTokens -= 1.0;
	return true;
}

bool CBrimwoldGameProtocolHandler::ReceiveDatagram(CNetSocket* pSocket)
{
	size_t iLength = 0;
	const uint8_t* pData = static_cast<const uint8_t*>(pSocket->GetData(iLength));
	if (pData == nullptr || iLength < 2 || pData[0] != 0xFF || pData[1] != 0xFF)
		return false;
	uint32_t uiAddress = 0;
	uint16_t usPort = 0;
	pSocket->GetSender(uiAddress, usPort);
	// Every claimed datagram counts against its sender, well formed or not.
	if (!Admit(uiAddress))
		return true;
	{
		CLockable::CLock Lock(&m_Mutex);
		if (!m_bEnabled || !BuildReply(pData, iLength, m_Reply))
			return true;
	}
	Packet Reply;
	Reply.Write(m_Reply.data(), m_Reply.size());
	pSocket->Send(&Reply);
	return true;
}

} // namespace Talvex3D
