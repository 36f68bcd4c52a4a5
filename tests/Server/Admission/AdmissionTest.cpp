// Admission end to end: the built server, real ENet clients, the bytes they receive and the
// lines the server prints.
#include "../RunningServer.h"

using namespace TestClient;
using namespace std::chrono_literals;

namespace
{

class AdmissionTest : public RunningServer
{
};

} // namespace

TEST_F(AdmissionTest, AcceptedClientGetsFileListConsoleVariablesAndItsIndex)
{
	// gravity and GRAVITY match without regard to case, so GRAVITY changes gravity's value but
	// adds no entry, and two cvars are sent. The empty value is kept.
	ASSERT_TRUE(StartServer("<httpport>22123</httpport><httpurl>files.example</httpurl>"
	                        "<syncinterval>40</syncinterval><syncmethod>replay</syncmethod>"
	                        "<cvar name=\"gravity\" value=\"0.008\"/><cvar name=\"Empty\" value=\"\"/>"
	                        "<cvar name=\"GRAVITY\" value=\"0.01\"/>"));
	CGameClient client;
	ASSERT_TRUE(Admit(client));
	EXPECT_TRUE(m_Server.WaitForOutput(Info("CONNECT: 127.0.0.1 is attempting to connect")));

	// Three packets arrive in this order: 149 the file list, 32 the cvars, 2 the acceptance.
	ASSERT_EQ(client.Ids(), (std::vector<uint32_t>{149, 32, 2}));
	const CGameClient::tPacket& files = client.m_Received[0];
	EXPECT_EQ(files.m_ucChannel, 0);
	EXPECT_EQ(files.m_uiFlags, 1u);
	// With no anticheat files, the list is just a zero count.
	EXPECT_EQ(files.m_Payload, CBytes().U32(0).Get());

	// Each variable: its byte count, then name and value as strings; the first spelling stays.
	const CGameClient::tPacket& cvars = client.m_Received[1];
	EXPECT_EQ(cvars.m_ucChannel, 7);
	// Str writes a one-byte length before the text, as cutPassword's 6 before "sec" shows. Each
	// count is therefore 7 + 1 + 4 + 1 = 13 for gravity and 5 + 1 + 0 + 1 = 7 for Empty.
	EXPECT_EQ(cvars.m_Payload,
	          CBytes().U16(2).Count(13).Str("gravity").Str("0.01").Count(7).Str("Empty").Str("").Get());

	const CGameClient::tPacket& accepted = client.m_Received[2];
	EXPECT_EQ(accepted.m_ucChannel, 0);
	EXPECT_EQ(accepted.m_uiFlags, 1u);
	// httpport, httpurl and syncinterval come back as 22123, "files.example" and 40.
	EXPECT_EQ(accepted.m_Payload, CBytes().U32(0).U16(22123).Str("files.example").U16(40).U8(0).U8(2).Get());

	// A second handshake from the admitted peer changes nothing.
	client.Send(1, tHandshake().Build());
	// Idle gives the server time to answer; nothing arrives and the peer stays connected.
	client.Idle(200ms);
	EXPECT_EQ(client.m_Received.size(), 3u);
	EXPECT_FALSE(client.m_bDisconnected);
}

TEST_F(AdmissionTest, EachRefusalCarriesItsReasonAndLogLine)
{
	ASSERT_TRUE(StartServer("<password>secret</password><minclientversion>1.0.5.0</minclientversion>"));
	CGameClient alice;
	tHandshake admitted;
	admitted.m_strPassword = "secret";
	admitted.m_Version[2] = 5;
	admitted.m_strNick = "Alice";
	ASSERT_TRUE(Admit(alice, admitted));

	// Each case copies the admitted handshake under the name Bob, so only the one changed field
	// decides the refusal.
	auto with = [&](auto change) {
		tHandshake handshake = admitted;
		handshake.m_strNick = "Bob";
		change(handshake);
		return handshake.Build();
	};
	// A handshake cut inside its password, and one whose nickname starts with a zero byte.
	const std::vector<uint8_t> cutPassword = CBytes().U32(27).U32(1).U32(0).U32(5).U32(0).U8(6).Text("sec");
	// Here the password is written whole, then a two-byte length of 3 before the nickname bytes 0,
	// 'o', 'b'; in cutPassword the length byte 6 promises "secret" but only three bytes follow.
	const std::vector<uint8_t> zeroNickname =
	    CBytes().U32(27).U32(1).U32(0).U32(5).U32(0).Str("secret").U16(3).U8(0).Text("ob").U8(1).U8(0);

	struct tCase
	{
		const char* m_szName;
		std::vector<uint8_t> m_Handshake;
		uint32_t m_uiReason;
		std::string m_strLine;
	};
	// Reasons are 2 unsupported client, 4 wrong password, 9 invalid nickname, 3 wrong game and 12
	// nickname in use. Lines name the address until the nickname has passed its checks, and the
	// nickname after that. The protocol lines also show the number, with 0xFFFFFFFF printed signed
	// as -1. Version 4.99 falls below the minimum's 5, and the password compares with case while
	// nickname in use ignores it.
	const tCase cases[] = {
	    {"protocol", with([](tHandshake& h) { h.m_uiProtocol = 26; }), 2,
	     "CONNECT: 127.0.0.1 (26) revoked connection [UNSUPPORTED CLIENT]"},
	    {"negative protocol", with([](tHandshake& h) { h.m_uiProtocol = 0xFFFFFFFF; }), 2,
	     "CONNECT: 127.0.0.1 (-1) revoked connection [UNSUPPORTED CLIENT]"},
	    {"old version", with([](tHandshake& h) {
		     h.m_Version[2] = 4;
		     h.m_Version[3] = 99;
	     }),
	     2, "CONNECT: 127.0.0.1 revoked connection [UNSUPPORTED CLIENT]"},
	    {"wrong password", with([](tHandshake& h) { h.m_strPassword = "Secret"; }), 4,
	     "CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]"},
	    {"cut password", cutPassword, 4, "CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]"},
	    {"empty nickname", with([](tHandshake& h) { h.m_strNick = ""; }), 9,
	     "CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]"},
	    {"32-byte nickname", with([](tHandshake& h) { h.m_strNick = std::string(32, 'b'); }), 9,
	     "CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]"},
	    {"nickname starting with zero", zeroNickname, 9, "CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]"},
	    {"wrong game", with([](tHandshake& h) { h.m_ucGame = 3; }), 3, "CONNECT: Bob revoked connection [WRONG GAME]"},
	    {"name in use", with([](tHandshake& h) { h.m_strNick = "aLICE"; }), 12,
	     "CONNECT: aLICE revoked connection [NICKNAME IN USE]"},
	    {"console's name", with([](tHandshake& h) { h.m_strNick = "console"; }), 12,
	     "CONNECT: console revoked connection [NICKNAME IN USE]"},
	};
	for (const tCase& test : cases)
	{
		SCOPED_TRACE(test.m_szName);
		// Counting first lets the wait below require exactly one new copy of the line, even when
		// an earlier case printed the same one.
		const size_t before = CountOutput(Warn(test.m_strLine));
		CGameClient client;
		ASSERT_TRUE(client.Connect(m_usPort));
		client.Send(1, test.m_Handshake);
		ASSERT_TRUE(client.WaitForDisconnect());
		EXPECT_EQ(client.m_uiReason, test.m_uiReason);
		// A refused client gets no packet before its disconnect.
		EXPECT_TRUE(client.m_Received.empty());
		EXPECT_TRUE(client.WaitFor([&] { return CountOutput(Warn(test.m_strLine)) == before + 1; }));
	}

	// Nicknames that would not show as themselves, sent from another address (the lines that one
	// address causes are budgeted).
	for (const char* szNick : {" ", "Bob ", "Bo\xFF", "Bob\xE2\x80\xAEgnp.exe"})
	{
		// A lone 0xFF byte is not valid UTF-8; the blank and trailing-space names are refused as
		// well.
		SCOPED_TRACE(testing::PrintToString(szNick));
		const std::string strLine = "CONNECT: 127.0.0.5 revoked connection [INVALID NICKNAME]";
		const size_t before = CountOutput(Warn(strLine));
		CGameClient client("127.0.0.5");
		ASSERT_TRUE(client.Connect(m_usPort));
		client.Send(1, with([&](tHandshake& h) { h.m_strNick = szNick; }));
		ASSERT_TRUE(client.WaitForDisconnect());
		EXPECT_EQ(client.m_uiReason, 9u);
		EXPECT_TRUE(client.WaitFor([&] { return CountOutput(Warn(strLine)) == before + 1; }));
	}

	// A 31-byte nickname is fine.
	tHandshake longName = admitted;
	// 31 bytes is the longest nickname accepted.
	longName.m_strNick = std::string(31, 'c');
	CGameClient longClient;
	EXPECT_TRUE(Admit(longClient, longName));
	// None of the refusals touched the admitted client.
	EXPECT_FALSE(alice.m_bDisconnected);
}

TEST_F(AdmissionTest, FullServerRefusesOnlyAfterEveryOtherCheck)
{
	ASSERT_TRUE(StartServer("<maxplayers>1</maxplayers>"));
	CGameClient first;
	ASSERT_TRUE(Admit(first));

	tHandshake second;
	second.m_strNick = "Second";
	// Game 2 is refused for the wrong game, reason 3, even on a full server, so that check comes
	// before the slot check.
	second.m_ucGame = 2;
	CGameClient wrongGame;
	ASSERT_TRUE(wrongGame.Connect(m_usPort));
	wrongGame.Send(1, second.Build());
	ASSERT_TRUE(wrongGame.WaitForDisconnect());
	EXPECT_EQ(wrongGame.m_uiReason, 3u);

	second.m_ucGame = 1;
	CGameClient full;
	ASSERT_TRUE(full.Connect(m_usPort));
	full.Send(1, second.Build());
	ASSERT_TRUE(full.WaitForDisconnect());
	// With game 1, the only fault left is the missing slot: reason 1, SERVER FULL.
	EXPECT_EQ(full.m_uiReason, 1u);
	EXPECT_TRUE(m_Server.WaitForOutput(Warn("CONNECT: Second revoked connection [SERVER FULL]")));

	// The slot comes back when the first client leaves.
	first.Disconnect(0);
	ASSERT_TRUE(first.WaitForDisconnect());
	CGameClient later;
	EXPECT_TRUE(Admit(later, second));
}

TEST_F(AdmissionTest, ClientFileCheckGatesEverythingElse)
{
	m_Server.WriteFile("data/a.dat", "first file");
	m_Server.WriteFile("data/empty.dat", "");
	m_Server.WriteFile("data/c.dat", "third file");
	// Of six entries, three reach the list: missing.dat cannot be read, and the entries without
	// path or src are only warned about. The empty file is listed, with the MD5 of no bytes.
	ASSERT_TRUE(StartServer("<anticheat>"
	                        "<file path=\"models/a.dff\" src=\"data/a.dat\"/>"
	                        "<file path=\"models/gone.dff\" src=\"data/missing.dat\"/>"
	                        "<file path=\"models/empty.dff\" src=\"data/empty.dat\"/>"
	                        "<file src=\"data/a.dat\"/>"
	                        "<file path=\"models/nosrc.dff\"/>"
	                        "<file path=\"models/c.dff\" src=\"data/c.dat\"/>"
	                        "</anticheat>"));
	EXPECT_NE(CountOutput(Info("Adding anticheat file data/a.dat. Game path: models/a.dff")), 0u);
	EXPECT_NE(CountOutput(Warn("Failed to read anticheat file data/missing.dat.")), 0u);
	EXPECT_NE(CountOutput("Anticheat file in config without path attribute!"), 0u);
	EXPECT_NE(CountOutput("Anticheat file models/nosrc.dff in config without src attribute!"), 0u);

	const std::vector<uint8_t> a = MD5("first file"), empty = MD5(""), c = MD5("third file");

	// The list, and nothing but the answer counts until the answer is right.
	CGameClient client;
	ASSERT_TRUE(Admit(client));
	ASSERT_EQ(client.m_Received[0].m_uiId, 149u);
	EXPECT_EQ(client.m_Received[0].m_Payload,
	          CBytes().U32(3).Str("models/a.dff").Str("models/empty.dff").Str("models/c.dff").Get());
	// Packets 3 and 6 sent before the right answer change nothing: the ids stay the three of
	// admission.
	client.Send(3);
	client.Send(6, CBytes().U32(2).Text("hi"));
	client.Idle(200ms);
	EXPECT_EQ(client.Ids(), (std::vector<uint32_t>{149, 32, 2}));
	EXPECT_TRUE(Join(client, {a, empty, c}));

	// A second answer, right or wrong, is dropped once the check has passed.
	client.Send(149, CBytes().U32(0));
	client.Idle(200ms);
	EXPECT_FALSE(client.m_bDisconnected);

	struct tCase
	{
		const char* m_szName;
		std::vector<uint8_t> m_Answer;
		std::string m_strLine;
	};
	// wrong is the empty file's MD5 with the top bit of its first byte flipped.
	std::vector<uint8_t> wrong = empty;
	wrong[0] ^= 0x80;
	// A count other than 3 gives the bare line. With the right count, the line names the first
	// entry that does not match, including c, whose answer stops 8 bytes into its 16-byte MD5.
	const tCase cases[] = {
	    {"one too few", CBytes().U32(2).Raw(a).Raw(empty), "CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED]"},
	    {"one too many", CBytes().U32(4).Raw(a).Raw(empty).Raw(c).Raw(c),
	     "CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED]"},
	    {"second differs", CBytes().U32(3).Raw(a).Raw(wrong).Raw(c),
	     "CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED - models/empty.dff]"},
	    {"third cut", CBytes().U32(3).Raw(a).Raw(empty).Raw(c.data(), 8),
	     "CONNECT: 127.0.0.1 revoked connection [CRC CHECK FAILED - models/c.dff]"},
	};
	int iCase = 0;
	for (const tCase& test : cases)
	{
		SCOPED_TRACE(test.m_szName);
		const size_t before = CountOutput(Warn(test.m_strLine));
		CGameClient failing;
		tHandshake handshake;
		// Each failing client gets its own nickname, so none is refused as already in use.
		handshake.m_strNick = "Failing" + std::to_string(iCase++);
		ASSERT_TRUE(Admit(failing, handshake));
		failing.Send(149, test.m_Answer);
		// Whatever follows the failed answer is not handled: no join sequence starts.
		failing.Send(149, CBytes().U32(3).Raw(a).Raw(empty).Raw(c));
		failing.Send(3);
		ASSERT_TRUE(failing.WaitForDisconnect());
		// A failed check disconnects with reason 2, the same as an unsupported client.
		EXPECT_EQ(failing.m_uiReason, 2u);
		EXPECT_EQ(failing.Find(9), nullptr);
		EXPECT_TRUE(failing.WaitFor([&] { return CountOutput(Warn(test.m_strLine)) == before + 1; }));
	}
}

TEST_F(AdmissionTest, CVarsBeyondWhatTheirCountHoldsAreRefused)
{
	// A few more than the 16-bit count of packet 32 holds, and one that only changes a value.
	std::string strBody;
	// i runs from 0 to 65537, which gives 65538 cvars, three over the 65535 the count holds. V1
	// matches v1 without regard to case, so it only sets v1's value to "changed".
	for (unsigned i = 0; i <= 65537; ++i)
		strBody += "<cvar name=\"v" + std::to_string(i) + "\" value=\"" + std::to_string(i % 10) + "\"/>";
	strBody += "<cvar name=\"V1\" value=\"changed\"/>";
	// Start is given up to 60 s for this configuration.
	m_StartLimit = 60s;
	ASSERT_TRUE(StartServer(strBody));
	// The refused are summed up in one line.
	EXPECT_EQ(CountOutput("refused"), 1u) << m_Server.GetOutput().substr(0, 2000);
	// The three over the limit are v65535, v65536 and v65537.
	EXPECT_EQ(CountOutput("3 cvars refused, the first v65535: there can be at most 65535 cvars!"), 1u);

	CGameClient client;
	ASSERT_TRUE(Admit(client));
	const CGameClient::tPacket* pCVars = client.Find(32);
	ASSERT_NE(pCVars, nullptr);
	CReader reader(pCVars->m_Payload);
	ASSERT_EQ(reader.Get<uint16_t>(), 65535u);
	for (unsigned i = 0; i < 65535; ++i)
	{
		reader.Count();
		ASSERT_EQ(reader.Str(), "v" + std::to_string(i));
		ASSERT_EQ(reader.Str(), i == 1 ? "changed" : std::to_string(i % 10));
	}
	// The payload ends after the 65535th entry, with no read past its end.
	EXPECT_TRUE(reader.AtEnd());
	EXPECT_FALSE(reader.m_bFailed);
}

TEST_F(AdmissionTest, OneAddressHoldsOnlyAFewSlotsOfClientsNotJoinedYet)
{
	ASSERT_TRUE(StartServer("<maxplayers>8</maxplayers>"));
	CGameClient joining[3] = {CGameClient("127.0.0.3"), CGameClient("127.0.0.3"), CGameClient("127.0.0.3")};
	for (int i = 0; i < 3; ++i)
	{
		tHandshake handshake;
		handshake.m_strNick = "Joining" + std::to_string(i);
		ASSERT_TRUE(Admit(joining[i], handshake));
	}
	tHandshake fourth;
	fourth.m_strNick = "Fourth";
	CGameClient refused("127.0.0.3");
	ASSERT_TRUE(refused.Connect(m_usPort));
	refused.Send(1, fourth.Build());
	ASSERT_TRUE(refused.WaitForDisconnect());
	// maxplayers is 8, yet a fourth unjoined client from the same address is refused with the
	// reason a full server gives.
	EXPECT_EQ(refused.m_uiReason, 1u);
	EXPECT_TRUE(m_Server.WaitForOutput(Warn("CONNECT: 127.0.0.3 revoked connection [TOO MANY JOINING]")));

	// Other addresses are not held back, and a client that has joined no longer counts.
	CGameClient other("127.0.0.4");
	EXPECT_TRUE(AdmitAndJoin(other, "Other"));
	// Joining one of the three lowers the address's count of unjoined clients, so the fourth
	// nickname is then admitted.
	ASSERT_TRUE(Join(joining[0]));
	CGameClient later("127.0.0.3");
	EXPECT_TRUE(Admit(later, fourth));
}
