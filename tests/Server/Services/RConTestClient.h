#pragma once

// An administrator's remote console client for tests: the websocket test client with the
// console's packets.

#include "../GameClient.h"

#include "../../Network/WebSocketTestClient.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

// An administrator's remote console client: packets in binary frames, 0x86 before each.
class CRConClient : public TestNet::CWebSocketTestClient
{
  public:
	bool SendPacket(uint32_t uiId, const std::string& strText)
	{
		TestClient::CBytes Bytes;
		Bytes.U8(0x86).U32(0x54523402).U32(uiId).Str(strText);
		return SendBinary(Bytes.Get());
	}

	// The answer to a login: 1 accepted, 0 refused, -1 none.
	int Login(const std::string& strPassword)
	{
		if (!SendPacket(2, strPassword))
			return -1;
		std::optional<TestNet::tFrame> Frame = ReadFrame();
		if (!Frame || Frame->m_Payload.size() != 9 || Frame->m_Payload[4] != 2)
			return -1;
		return Frame->m_Payload[8];
	}

	struct tLine
	{
		int m_iType = -1;
		std::string m_strText;
	};
	// The first line sent back whose text holds strText, skipping others; none in time.
	std::optional<tLine> ReadLineWith(const std::string& strText,
	                                  std::chrono::milliseconds Timeout = std::chrono::seconds(15))
	{
		const auto End = std::chrono::steady_clock::now() + Timeout;
		while (std::chrono::steady_clock::now() < End)
		{
			std::optional<tLine> Line =
			    ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(End - std::chrono::steady_clock::now()));
			if (Line && Line->m_strText.find(strText) != std::string::npos)
				return Line;
			if (!Line)
				break;
		}
		return std::nullopt;
	}

	// The next log line sent back (packet 1: u8 type, string text), or none in time.
	std::optional<tLine> ReadLine(std::chrono::milliseconds Timeout = std::chrono::seconds(15))
	{
		std::optional<TestNet::tFrame> Frame = ReadFrame(Timeout);
		if (!Frame || Frame->m_Payload.size() < 10 || Frame->m_Payload[4] != 1)
			return std::nullopt;
		const std::vector<uint8_t>& P = Frame->m_Payload;
		tLine Line;
		Line.m_iType = P[8];
		// One count byte is enough for the texts here.
		Line.m_strText.assign(P.begin() + 10, P.begin() + 10 + std::min<size_t>(P[9], P.size() - 10));
		return Line;
	}
};
