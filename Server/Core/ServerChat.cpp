/*
 * Builds chat packets (length, colour, bytes) and sends them to one client, to every peer through
 * the transport, or to the element manager's clients but one. UserChat turns a client's text into
 * a named line once the chat event has had its chance to cancel it.
 */
#include <Server/Core/ServerChat.h>
#include <Server/Core/ServerScripts.h>

#include <Scripting/EventHandlers.h>

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Network/NetCompatibilityShim.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/StringManager.h>

#include <cstring>
#include <string>

namespace Talvex3D
{

static void WriteChat(Packet& packet, const char* szText, size_t iLength, uint32_t uiColour)
{
	CBinaryWriter Writer(&packet);
	// The length counts the bytes written after the colour, and no terminator follows them.
	Writer.WriteUInt32(static_cast<uint32_t>(iLength));
	Writer.WriteUInt32(uiColour);
	Writer.Write(szText, iLength);
}

void CServerChat::Send(CNetMachine* pClient, const char* szText, size_t iLength, uint32_t uiColour)
{
	Packet packet(PACKET_CHAT);
	WriteChat(packet, szText, iLength, uiColour);
	if (pClient != nullptr)
		pClient->SendPacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CHAT);
	else
		m_Transport.SendEveryonePacket(&packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, CHANNEL_CHAT);
}

void CServerChat::SendExcept(CNetMachine* pExcept, const char* szText, size_t iLength, uint32_t uiColour)
{
	CNetObjectMgr* pElements = m_pElements;
	// Until SetElementManager gives a manager, there is no list of joined clients, and the message
	// is not sent.
	if (pElements == nullptr)
		return;
	Packet packet(PACKET_CHAT);
	WriteChat(packet, szText, iLength, uiColour);
	pElements->SendPacketExcluding(&packet, pExcept, CHANNEL_CHAT);
}

void CServerChat::UserChat(CNetMachine* pClient, const char* szText, size_t iLength)
{
	// The text ends at its first zero byte.
	std::string strText(szText, strnlen(szText, iLength));

	// The script gets the same cut text that is later sent.
	CArgumentArray Arguments(2);
	Arguments.AddObject(pClient);
	Arguments.AddString(strText.c_str(), strText.size());
	bool bPrevented = false;
	m_Scripts.GetEvent(CServerScripts::EVENT_PLAYER_CHAT)->Trigger(Arguments, bPrevented);
	if (bPrevented)
		return;

	// A null client gives ": hi" for the text "hi".
	std::string strLine = std::string(pClient != nullptr ? pClient->GetName() : "") + ": " + strText;
	// The client's text is logged written out, and no faster than the client's budget.
	if (pClient == nullptr || pClient->MayLog())
		Context::Log("%s", StringManager::EscapeControlCharacters(strLine.data(), strLine.size(), false).c_str());
	Send(nullptr, strLine.c_str(), strLine.size(), 1);
}

} // namespace Talvex3D
