// The server program with real game clients: resources that start and stop take their map's
// elements with them and tell every client, and clients make elements of their own.
#include "../RunningServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using TestClient::CBytes;
using TestClient::CGameClient;

namespace
{

// Fixture for servers started from map resources. It writes the resource files and collects the
// element ids that packet 13 deletes.
class GameServerProcessTest : public RunningServer
{
  protected:
	void WriteMapResource(const std::string& strName, const std::string& strMap)
	{
		// The meta names world.map as a server map of the resource.
		m_Server.WriteFile("resources/" + strName + "/meta.xml",
		                   "<meta><map src=\"world.map\" type=\"server\"/></meta>");
		m_Server.WriteFile("resources/" + strName + "/world.map", strMap);
	}

	// Each packet 13 holds a 16-bit count and that many 32-bit ids. Ids from all packets from
	// `from` on are gathered and sorted, so their order and how they are split over packets do not
	// matter.
	static std::vector<uint32_t> Deleted(const CGameClient& client, size_t from)
	{
		std::vector<uint32_t> ids;
		for (size_t i = from; i < client.m_Received.size(); ++i)
		{
			if (client.m_Received[i].m_uiId != 13)
				continue;
			TestClient::CReader reader(client.m_Received[i].m_Payload);
			for (uint16_t usCount = reader.Get<uint16_t>(); usCount > 0; --usCount)
				ids.push_back(reader.Get<uint32_t>());
		}
		std::sort(ids.begin(), ids.end());
		return ids;
	}
};

} // namespace

TEST_F(GameServerProcessTest, StoppingAResourceTakesItsElementsAndTellsEveryClient)
{
	// "other" starts first: its vehicle takes id 0, and the three elements of "cars" ids 1 to 3.
	WriteMapResource("other", "<map><vehicle posX=\"5\"/></map>");
	WriteMapResource("cars", "<map><vehicle posX=\"1\" model=\"130\"/><Vehicle x=\"2\"/><pickup/><ped/></map>");
	ASSERT_TRUE(StartServer("<resources><resource src=\"other\"/><resource src=\"cars\"/></resources>", {},
	                        CServerProcess::INPUT_PIPE));
	ASSERT_TRUE(m_Server.WaitForOutput("2/2 Resources loaded, 0 failed"));

	CGameClient alice, bob;
	ASSERT_TRUE(AdmitAndJoin(alice, "Alice"));
	ASSERT_TRUE(AdmitAndJoin(bob, "Bob"));
	// The marks are taken after both joins, so only packets caused by the stop are read.
	const size_t aliceFrom = alice.m_Received.size(), bobFrom = bob.m_Received.size();

	m_Server.WriteInput("stop cars\n");
	for (CGameClient* pClient : {&alice, &bob})
	{
		const size_t from = pClient == &alice ? aliceFrom : bobFrom;
		ASSERT_TRUE(pClient->WaitFor(
		    [&] { return pClient->Find(10, from) != nullptr && Deleted(*pClient, from).size() >= 3; }));
		EXPECT_EQ(pClient->Find(10, from)->m_Payload, CBytes().U32(0x95C71D14).Get());
		EXPECT_EQ(pClient->Find(10, from)->m_ucChannel, 9);
		// Exactly ids 1 to 3 are deleted; the vehicle of "other", id 0, stays.
		EXPECT_EQ(Deleted(*pClient, from), (std::vector<uint32_t>{1, 2, 3}));
	}

	const size_t startFrom = alice.m_Received.size(), bobStartFrom = bob.m_Received.size();
	m_Server.WriteInput("start cars\n");
	ASSERT_TRUE(alice.WaitFor([&] { return alice.Find(9, startFrom) != nullptr; }));
	// Starting again sends packet 9 with this exact payload, which holds the name "cars".
	EXPECT_EQ(alice.Find(9, startFrom)->m_Payload, CBytes().U32(1).Str("cars").U32(0).U32(0).Get());
	ASSERT_TRUE(bob.WaitFor([&] { return bob.Find(9, bobStartFrom) != nullptr; }));
	// The start deletes nothing more: the list since the first mark is still ids 1 to 3.
	EXPECT_EQ(Deleted(alice, aliceFrom), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(GameServerProcessTest, ClientMadeElementsAreAnsweredWithTheirIdOrARefusal)
{
	WriteMapResource("yard", "<map><vehicle posX=\"0\"/></map>");
	ASSERT_TRUE(
	    StartServer("<synclocalentities>true</synclocalentities><resources><resource src=\"yard\"/></resources>"));
	ASSERT_TRUE(m_Server.WaitForOutput("1/1 Resources loaded, 0 failed"));
	CGameClient alice;
	ASSERT_TRUE(AdmitAndJoin(alice, "Alice"));

	CBytes ped;
	ped.U32(77).U64(0x0102030405060708).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0).U8(0).U16(0);
	ped.U32(7).U8(0).U8(0).U32(21);
	ped.U32(0).F32(1).F32(2).F32(3).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(100);
	ped.U8(0).U32(0xFFFFFFFF).U8(0).U16(0).U16(0).U16(0).U8(0).F32(0).U8(0).U8(0);
	// A vehicle that asks for room (local byte 1), at x: 5 is too close to the map's vehicle, 50 is not.
	auto Vehicle = [](uint32_t uiReference, float fX) {
		CBytes bytes;
		bytes.U32(uiReference).U64(9).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0).U8(0).U16(0);
		bytes.U32(130).U8(0).U8(1).U32(0).U8(1).U32(0);
		for (float f : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, fX, 0.f, 0.f, 1.f})
			bytes.F32(f);
		bytes.F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).U32(0).F32(1000).F32(0).F32(0).F32(0).U8(0).U32(0).U8(0).U8(0);
		return bytes;
	};
	alice.Send(116, ped);
	alice.Send(111, Vehicle(78, 5));
	alice.Send(111, Vehicle(79, 50));
	// Waits for three replies of packet 112, one for each request.
	ASSERT_TRUE(alice.WaitFor([&] { return alice.CountOf(112) == 3; }));

	std::vector<std::vector<uint8_t>> replies;
	for (const CGameClient::tPacket& packet : alice.m_Received)
	{
		if (packet.m_uiId != 112)
			continue;
		// Every reply must come on channel 0.
		EXPECT_EQ(packet.m_ucChannel, 0);
		replies.push_back(packet.m_Payload);
	}
	// The map's vehicle has id 0; the client's ped and vehicle take the next ids.
	const std::vector<std::vector<uint8_t>> expected = {
	    CBytes().U32(30).U32(77).U64(0x0102030405060708).U32(1),
	    CBytes().U32(142).U32(78).U64(9).U32(0xFFFFFFFF),
	    CBytes().U32(142).U32(79).U64(9).U32(2),
	};
	// Each reply echoes the reference and the 64-bit value. The ped gets id 1, the vehicle at 5
	// gets 0xFFFFFFFF (a refusal), and the vehicle at 50 gets id 2, so the refusal used no id.
	EXPECT_EQ(replies, expected);
}
