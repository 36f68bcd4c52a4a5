// Game modes in Lua and JavaScript spawn players, make blips, set a client's camera interior and read
// the game's server settings; real game clients receive exactly the resulting packets, and the
// console, which has no connection, is refused wherever a connected client is needed.
#include "../RunningServer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace TestClient;

namespace
{

// Fixture on a running server process: it starts the server with a list of resources and reads
// back the packets a test client has received, so each test can compare them byte for byte with
// what a script's call should produce.
class GameServerApiTest : public RunningServer
{
  protected:
	// Starts the server with strBody (extra settings XML) followed by a <resources> list, then
	// waits for "Resources loaded". For {"a", "b"} the tail is <resources><resource
	// src="a"/><resource src="b"/></resources>. Returns false if the start fails or that line
	// never appears. Pass INPUT_PIPE as input where a test types console commands.
	bool StartWith(const std::vector<std::string>& resources, const std::string& strBody = "",
	               CServerProcess::eInput input = CServerProcess::INPUT_CLOSED)
	{
		std::string strResources = "<resources>";
		for (const std::string& strName : resources)
			strResources += "<resource src=\"" + strName + "\"/>";
		// The && keeps it from waiting for output when the server did not start.
		return StartServer(strBody + strResources + "</resources>", {}, input) &&
		       m_Server.WaitForOutput("Resources loaded");
	}

	// Builds the body of a command packet (7): the name's length, its text, then a zero length for
	// empty parameters. SetPasswordChangesWhoMayJoin shows the slot by sending length 6 and
	// "second" there instead. Command("blips") is 5, the five letters, then 0.
	static std::vector<uint8_t> Command(const std::string& strName)
	{
		return CBytes().U32(uint32_t(strName.size())).Text(strName).U32(0);
	}

	// The records of every create packet (12) from `from` on: element id -> {type, the bytes after
	// the identifier}.
	struct tRecord
	{
		// The record's type word as sent, e.g. 94 for a player and 258 for a blip in these tests.
		uint32_t m_uiType;
		// Everything after the type and id up to the record's length, so it compares directly with
		// PlayerRecord or with a CBytes built by hand.
		std::vector<uint8_t> m_Bytes;
	};
	// Each packet 12 payload is a 16-bit count of records. Each record is a 16-bit length, which
	// counts the type, id and rest but not itself, then the type, the id and the rest. `at` tracks
	// the current record's length field: from 2 it moves past the length to 4, and the rest starts
	// at 12. A record of length 8 + N ends at 12 + N, where the next length field lies. A later
	// record for the same id replaces an earlier one, so the map keeps each element's latest
	// record.
	static std::map<uint32_t, tRecord> Records(const CGameClient& client, size_t from = 0)
	{
		std::map<uint32_t, tRecord> records;
		for (size_t i = from; i < client.m_Received.size(); ++i)
		{
			const CGameClient::tPacket& packet = client.m_Received[i];
			if (packet.m_uiId != 12)
				continue;
			CReader reader(packet.m_Payload);
			size_t at = 2;
			// The loop stops after the stated count or once the reader runs short, whichever comes
			// first.
			for (uint16_t usCount = reader.Get<uint16_t>(); usCount > 0 && !reader.m_bFailed; --usCount)
			{
				const uint16_t usLength = reader.Get<uint16_t>();
				const uint32_t uiType = reader.Get<uint32_t>();
				const uint32_t uiId = reader.Get<uint32_t>();
				at += 2;
				// The bytes are cut straight from the payload by offset. The end is clamped to the
				// payload size, so a length that overruns it yields fewer bytes rather than a read
				// past the end.
				std::vector<uint8_t> bytes(packet.m_Payload.begin() + long(at + 8),
				                           packet.m_Payload.begin() +
				                               long(std::min(at + usLength, packet.m_Payload.size())));
				// The reader is stepped over the same bytes so its position stays in line with
				// `at` for the next length field.
				for (size_t b = 8; b < usLength; ++b)
					reader.Get<uint8_t>();
				at += usLength;
				records[uiId] = {uiType, bytes};
			}
		}
		return records;
	}

	// The index of the first packet with the id and payload at or after `from`, or npos.
	static size_t IndexOf(const CGameClient& client, uint32_t uiId, const std::vector<uint8_t>& payload,
	                      size_t from = 0)
	{
		// Matches only when the whole payload equals the given one; a prefix or a longer payload
		// does not count.
		for (size_t i = from; i < client.m_Received.size(); ++i)
		{
			if (client.m_Received[i].m_uiId == uiId && client.m_Received[i].m_Payload == payload)
				return i;
		}
		// npos is the largest size_t value, above any real index.
		return std::string::npos;
	}

	// The create record of a client's fresh player (game 1), after its identifier.
	static std::vector<uint8_t> PlayerRecord(uint32_t uiSyncer, uint32_t uiDimension, int32_t iModel,
	                                         uint8_t ucInterior, float fX, float fY, float fZ, float fHeading)
	{
		// Builds the bytes in the layout of tRecord::m_Bytes, without type and id. A test either
		// compares them with Records() or prefixes U32(94) and the id itself. PlayerRecord(0, 2,
		// 7, 3, 1, 2, 3, 0.5f) is Alice's player after the Lua spawn.
		CBytes bytes;
		// Generic create part: syncer, no parent, dimension, no name, no data.
		bytes.U32(uiSyncer).U32(0xFFFFFFFF).U32(uiDimension).U8(0).U16(0);
		// Entity and ped: model, interior, local byte, ped type 0 (a player).
		bytes.U32(uint32_t(iModel)).U8(ucInterior).U8(0).U32(0);
		// Ped sync: sync word, position, sync vector, velocity, both headings, health 100.
		bytes.U32(0xFFFFFFFF).F32(fX).F32(fY).F32(fZ).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0);
		bytes.F32(fHeading).F32(fHeading).F32(100.0f);
		// Not in a vehicle, no weapon, no armour, no flags, no blob.
		bytes.U8(0).U32(0xFFFFFFFF).U8(0).U16(0).U16(0).U16(0).U8(0).F32(0).U8(0).U8(0);
		// The player part: word A, the 48-byte block, word B, flag set, word C 4.
		bytes.U16(0).Raw(std::vector<uint8_t>(48, 0)).U32(0).U8(1).U16(4);
		// CBytes converts to the byte vector here, as it does in Command.
		return bytes;
	}
};

// Lua resource: 'spawnlua' spawns the sending client's player at (1, 2, 3) with heading 0.5. The
// record the test expects shows 7 as the model, 3 as the interior and 2 as the dimension. say
// flushes each line so the server's output shows it before the next WaitForOutput.
const char* const SpawnLua = R"(
local function say(...) io.write(table.concat({...}, ' ') .. '\n') io.flush() end
addEventHandler('OnPedSpawn', function(event, ped)
	say('lua saw spawn', ped.id, ped.type, tostring(ped.resource), tostring(ped.syncer.name))
end)
addCommandHandler('spawnlua', function(command, parameters, client)
	spawnPlayer(client, Vec3(1, 2, 3), 0.5, 7, 3, 2)
	say('lua player', client.player.id, client.player.dimension, client.player.name)
end)
)";

// JavaScript resource: 'spawnjs' gives only a position, so the record the test expects has model,
// interior, dimension and heading all 0. It also prints the new player's id and getPlayerCount().
const char* const SpawnJS = R"(
function say() { console.log(Array.prototype.join.call(arguments, " ")); }
addEventHandler('OnPedSpawn', function(event, ped) { say('js saw spawn', ped.id); });
addCommandHandler('spawnjs', function(command, parameters, client) {
	spawnPlayer(client, new Vec3(4, 5, 6));
	say('js player', client.player.id, getPlayerCount());
});
)";

} // namespace

TEST_F(GameServerApiTest, SpawnPlayerCreatesThePlayerForItsClientBeforeNamingIt)
{
	WriteResource("spawnlua", "main.lua", SpawnLua);
	WriteResource("spawnjs", "main.js", SpawnJS);
	ASSERT_TRUE(StartWith({"spawnlua", "spawnjs"}));
	CGameClient alice;
	ASSERT_TRUE(AdmitAndJoin(alice, "Alice"));

	// Packets up to here came from joining; every search below starts after them.
	size_t from = alice.m_Received.size();
	alice.Send(7, Command("spawnlua"));
	// The loose wait comes first and prints the output on failure. The exact line then checks
	// player id 0, dimension 2 and the name.
	ASSERT_TRUE(m_Server.WaitForOutput("lua player")) << m_Server.GetOutput();
	EXPECT_TRUE(m_Server.WaitForOutput("lua player 0 2 Alice"));
	// Scripts of both languages see the spawn; the player belongs to no resource and its client
	// syncs it.
	EXPECT_TRUE(m_Server.WaitForOutput("lua saw spawn 0 94 nil Alice"));
	EXPECT_TRUE(m_Server.WaitForOutput("js saw spawn 0"));

	// The create record first, then the name, then the client's player for everyone, then for it.
	const std::vector<uint8_t> player0 = CBytes().U16(1).U32(0).U32(0);
	// Packet 5 with player 0 is the last one the order below expects, so once it is in, the
	// earlier packets have had their chance to arrive.
	ASSERT_TRUE(alice.WaitFor([&] { return IndexOf(alice, 5, CBytes().U32(0), from) != std::string::npos; }));
	// The expected create packet holds one record. Its length counts type 94, id 0 and the
	// PlayerRecord bytes, the same framing that Records() takes apart.
	const size_t create = IndexOf(
	    alice, 12,
	    [&] {
		    std::vector<uint8_t> record = CBytes().U32(94).U32(0).Raw(PlayerRecord(0, 2, 7, 3, 1, 2, 3, 0.5f));
		    return CBytes().U16(1).U16(uint16_t(record.size())).Raw(record).Get();
	    }(),
	    from);
	const size_t name = IndexOf(alice, 19, CBytes().U16(1).U32(0).Str("Alice"), from);
	const size_t player = IndexOf(alice, 28, player0, from);
	const size_t own = IndexOf(alice, 5, CBytes().U32(0), from);
	// Only create is asserted found, since each later check compares an index with it or with the
	// one before.
	ASSERT_NE(create, std::string::npos) << "no create record of the player as expected";
	EXPECT_LT(create, name);
	EXPECT_LT(name, player);
	EXPECT_LT(player, own);
	EXPECT_NE(player, std::string::npos);
	// The create record must arrive on channel 2 and the player packet on channel 8.
	EXPECT_EQ(alice.m_Received[create].m_ucChannel, 2);
	EXPECT_EQ(alice.m_Received[player].m_ucChannel, 8);

	// Spawning again replaces the player: the old one is deleted before the new one is created.
	from = alice.m_Received.size();
	alice.Send(7, Command("spawnjs"));
	// Player id 1 with a count of 1: the new player takes a fresh id and the old one no longer
	// counts.
	ASSERT_TRUE(m_Server.WaitForOutput("js player 1 1")) << m_Server.GetOutput();
	// Packet 28 naming player 1 is the last to await before this spawn's packets are read.
	ASSERT_TRUE(
	    alice.WaitFor([&] { return IndexOf(alice, 28, CBytes().U16(1).U32(0).U32(1), from) != std::string::npos; }));
	const size_t deleted = IndexOf(alice, 13, CBytes().U16(1).U32(0), from);
	const std::map<uint32_t, tRecord> records = Records(alice, from);
	ASSERT_EQ(records.count(1), 1u);
	// With only a position given, model, interior, dimension and heading all come out 0.
	EXPECT_EQ(records.at(1).m_Bytes, PlayerRecord(0, 0, 0, 0, 4, 5, 6, 0.0f));
	EXPECT_LT(deleted, IndexOf(alice, 28, CBytes().U16(1).U32(0).U32(1), from));
	// The Lua handler sees the spawn made from JavaScript too, with the same type and syncer.
	EXPECT_TRUE(m_Server.WaitForOutput("lua saw spawn 1 94 nil Alice"));
}

TEST_F(GameServerApiTest, BlipsReachTheClientWithTheirIconColourSizeAndParent)
{
	// 'blips' makes an icon blip and a coloured one, then a blip with a text icon that must fail.
	// It then makes a ped with eight attached blips and a ninth that must fail. Ids run: Alice's
	// player 0, blips 1 and 2, the ped 3, and its blips 4 to 11.
	WriteResource("blips", "main.lua", R"(
local function say(...) io.write(table.concat({...}, ' ') .. '\n') io.flush() end
addCommandHandler('blips', function(command, parameters, client)
	spawnPlayer(client, Vec3(0, 0, 0))
	local icon = rovik.createBlip(5, Vec3(10, 0, 0))
	local mark = game.createBlip(0, Vec3(0, 10, 0), 3, 0xFF0000FF)
	say('blips', icon.id, mark.id, icon.type, tostring(icon.resource == thisResource), getBlipCount())
	local ok, err = pcall(rovik.createBlip, 'five', Vec3(0, 0, 0))
	say('bad blip', tostring(ok))
	local ped = game.createPed(1, Vec3(500, 0, 0))
	for i = 1, 8 do game.createBlipAttachedTo(ped, i) end
	ok, err = pcall(game.createBlipAttachedTo, ped, 9)
	say('full', tostring(ok), tostring(err), #ped.children, getBlipCount())
end)
)");
	// 'attach' hangs two blips on the caller's player: one with icon 0, size 4, a colour and two
	// flags, and one with icon 12 alone.
	WriteResource("blipsjs", "main.js", R"(
function say() { console.log(Array.prototype.join.call(arguments, " ")); }
addCommandHandler('attach', function(command, parameters, client) {
	var blip = rovik.createBlipAttachedTo(client.player, 0, 4, 0x00FF00FF, false, true);
	var plain = rovik.createBlipAttachedTo(client.player, 12);
	say('attached', blip.id, blip.parent.id, plain.id);
});
)");
	ASSERT_TRUE(StartWith({"blips", "blipsjs"}));
	CGameClient alice;
	ASSERT_TRUE(AdmitAndJoin(alice, "Alice"));

	alice.Send(7, Command("blips"));
	ASSERT_TRUE(m_Server.WaitForOutput("full")) << m_Server.GetOutput();
	// Expects ids 1 and 2, type 258, the blip owned by this resource, and a count of 2 before the
	// ped's blips exist.
	EXPECT_TRUE(m_Server.WaitForOutput("blips 1 2 258 true 2"));
	EXPECT_TRUE(m_Server.WaitForOutput("bad blip false"));
	// An element holds eight children: a ninth blip is refused and nothing is left of it.
	EXPECT_TRUE(m_Server.WaitForOutput("full false"));
	EXPECT_TRUE(m_Server.WaitForOutput("Failed to create blip 8 10"));
	// Waiting on id 2, the later blip, means both blips' records are in.
	ASSERT_TRUE(alice.WaitFor([&] { return Records(alice).count(2) == 1; }));
	const std::map<uint32_t, tRecord> records = Records(alice);
	// Generic part (synced by the client that has them, no parent, dimension 0, no name, no data),
	// position, flags, size, icon or colour, then the sync record's position.
	EXPECT_EQ(records.at(1).m_uiType, 258u);
	// Icon 5 given alone yields flags 1 | 4, size 2, and 5 in the icon-or-colour word.
	EXPECT_EQ(records.at(1).m_Bytes, CBytes()
	                                     .U32(0)
	                                     .U32(0xFFFFFFFF)
	                                     .U32(0)
	                                     .U8(0)
	                                     .U16(0)
	                                     .F32(10)
	                                     .F32(0)
	                                     .F32(0)
	                                     .U8(1 | 4)
	                                     .U8(2)
	                                     .U32(5)
	                                     .F32(10)
	                                     .F32(0)
	                                     .F32(0)
	                                     .Get());
	// The coloured blip has flags 1 without 4, the given size 3, and the colour itself in the same
	// word.
	EXPECT_EQ(records.at(2).m_Bytes, CBytes()
	                                     .U32(0)
	                                     .U32(0xFFFFFFFF)
	                                     .U32(0)
	                                     .U8(0)
	                                     .U16(0)
	                                     .F32(0)
	                                     .F32(10)
	                                     .F32(0)
	                                     .U8(1)
	                                     .U8(3)
	                                     .U32(0xFF0000FF)
	                                     .F32(0)
	                                     .F32(10)
	                                     .F32(0)
	                                     .Get());

	const size_t from = alice.m_Received.size();
	alice.Send(7, Command("attach"));
	ASSERT_TRUE(m_Server.WaitForOutput("attached")) << m_Server.GetOutput();
	// After id 11 the next free id is 12, so ids 12 and 13 mean neither refused blip used up an
	// id. The parent is Alice's player 0.
	EXPECT_TRUE(m_Server.WaitForOutput("attached 12 0 13"));
	// Id 13 is the last element made, so its record arrives last.
	ASSERT_TRUE(alice.WaitFor([&] { return Records(alice, from).count(13) == 1; }));
	// Attached blips are where the player is; flag A and flag B as given (A by default).
	EXPECT_EQ(Records(alice, from).at(12).m_Bytes, CBytes()
	                                                   .U32(0)
	                                                   .U32(0)
	                                                   .U32(0)
	                                                   .U8(0)
	                                                   .U16(0)
	                                                   .F32(0)
	                                                   .F32(0)
	                                                   .F32(0)
	                                                   .U8(2)
	                                                   .U8(4)
	                                                   .U32(0x00FF00FF)
	                                                   .F32(0)
	                                                   .F32(0)
	                                                   .F32(0)
	                                                   .Get());
	// The plain attached blip has parent word 0, Alice's player, where the free blips have
	// 0xFFFFFFFF. Its icon 12 gets the same flags 1 | 4 and size 2 as icon 5.
	EXPECT_EQ(Records(alice, from).at(13).m_Bytes, CBytes()
	                                                   .U32(0)
	                                                   .U32(0)
	                                                   .U32(0)
	                                                   .U8(0)
	                                                   .U16(0)
	                                                   .F32(0)
	                                                   .F32(0)
	                                                   .F32(0)
	                                                   .U8(1 | 4)
	                                                   .U8(2)
	                                                   .U32(12)
	                                                   .F32(0)
	                                                   .F32(0)
	                                                   .F32(0)
	                                                   .Get());
}

TEST_F(GameServerApiTest, CameraInteriorGoesToThatClientAlone)
{
	WriteResource("camera", "main.js", R"(
function say() { console.log(Array.prototype.join.call(arguments, " ")); }
addCommandHandler('camera', function(command, parameters, client) {
	var before = client.cameraInterior;
	client.cameraInterior = 9;
	say('camera', before, client.cameraInterior, getClient(1).cameraInterior);
});
)");
	ASSERT_TRUE(StartWith({"camera"}));
	CGameClient alice, bob;
	ASSERT_TRUE(AdmitAndJoin(alice, "Alice"));
	ASSERT_TRUE(AdmitAndJoin(bob, "Bob"));
	alice.Send(7, Command("camera"));
	// Alice's interior reads 0 before and 9 after, while getClient(1)'s stays 0.
	ASSERT_TRUE(m_Server.WaitForOutput("camera 0 9 0")) << m_Server.GetOutput();
	ASSERT_TRUE(alice.WaitForPacket(151));
	// The packet carries only the interior byte, and its flags word must be 1.
	EXPECT_EQ(alice.Find(151)->m_Payload, std::vector<uint8_t>{9});
	EXPECT_EQ(alice.Find(151)->m_uiFlags, 1u);
	// Bob's packets are checked only over the 200 ms he idles, time enough for a packet sent to
	// everyone to have arrived.
	bob.Idle(std::chrono::milliseconds(200));
	EXPECT_EQ(bob.CountOf(151), 0u);
}

TEST_F(GameServerApiTest, ScriptsReadTheGameSettingsOfServerXml)
{
	struct tMember
	{
		// Each pair is a script expression and the exact text it must print.
		const char* m_szExpression;
		const char* m_szValue;
	};
	// The keys below, as the server namespace gives them.
	const tMember members[] = {
	    {"server.rcon", "false"},
	    {"server.rconPort", "23456"},
	    {"server.listed", "false"},
	    {"server.httpServer", "false"},
	    {"server.httpPort", "8089"},
	    {"server.httpURL", "http://files.example/"},
	    {"server.minClientVersion", "1.2.3"},
	    {"server.syncInterval", "45"},
	    {"server.syncMethod", "2"},
	    {"server.duplicateNames", "true"},
	    {"server.streamInDistance", "120.5"},
	    {"server.streamOutDistance", "250"},
	    {"server.pickupStreamInDistance", "30"},
	    {"server.pickupStreamOutDistance", "60.25"},
	    {"server.logPath", "."},
	    {"server.syncLocalEntities", "true"},
	    {"server.bindIP", "127.0.0.1"},
	    {"server.getCVar('COLOUR')", "blue"},
	    {"server.getCVar('size')", "null"},
	};
	// Mapping every argument through String prints null, booleans and numbers as text, so
	// getCVar('size') shows as "null".
	std::string strJS = "function say() { console.log(Array.prototype.map.call(arguments, String).join(' ')); }\n";
	// Writes one line per member, e.g. say("member server.rconPort", server.rconPort); which
	// prints "member server.rconPort 23456".
	for (const tMember& member : members)
		strJS += std::string("say(\"member ") + member.m_szExpression + "\", " + member.m_szExpression + ");\n";
	// Distances set by a script hold for the elements made afterwards.
	strJS += R"(
server.streamInDistance = 40;
server.pickupStreamOutDistance = 70.5;
var car = rovik.createVehicle(90);
var pickup = rovik.createPickup(1240);
say('distances', server.streamInDistance, car.streamInDistance, car.streamOutDistance, pickup.streamOutDistance);
try { server.streamOutDistance = 1 / 0; } catch (e) { say('infinite', e); }
say('kept', server.streamOutDistance);
)";
	WriteResource("members", "main.js", strJS);
	ASSERT_TRUE(
	    StartWith({"members"}, R"(<rcon>false</rcon><rconport>23456</rconport><serverbrowser>false</serverbrowser>
<httpport>8089</httpport><httpurl>http://files.example/</httpurl><minclientversion>1.2.3.4</minclientversion>
<syncinterval>45</syncinterval><syncmethod>Replay</syncmethod><duplicatenames>true</duplicatenames>
<streamindistance>120.5</streamindistance><streamoutdistance>250</streamoutdistance>
<pickupstreamindistance>30</pickupstreamindistance><pickupstreamoutdistance>60.25</pickupstreamoutdistance>
<logpath>.</logpath><synclocalentities>true</synclocalentities><cvar name="Colour" value="blue"/>
)"));
	// The distances line follows every member line, so all of those have been printed by now.
	ASSERT_TRUE(m_Server.WaitForOutput("distances")) << m_Server.GetOutput();
	// The trailing newline makes each match a whole line, so a value that only starts with the
	// expected text fails. Exactly one such line must appear.
	for (const tMember& member : members)
		EXPECT_EQ(CountOutput(std::string("member ") + member.m_szExpression + " " + member.m_szValue + "\n"), 1u)
		    << member.m_szExpression << "\n"
		    << m_Server.GetOutput();
	// The car takes the new in-distance 40 and keeps the XML's out-distance 250; the pickup takes
	// 70.5.
	EXPECT_TRUE(m_Server.WaitForOutput("distances 40 40 250 70.5"));
	// 1 / 0 is Infinity in JavaScript, which the setter refuses with this message; the next check
	// shows 250 survived.
	EXPECT_TRUE(m_Server.WaitForOutput("The distance must be a finite number"));
	EXPECT_TRUE(m_Server.WaitForOutput("kept 250"));
}

TEST_F(GameServerApiTest, SetPasswordChangesWhoMayJoin)
{
	WriteResource("password", "main.lua", R"(
local function say(...) io.write(table.concat({...}, ' ') .. '\n') io.flush() end
addCommandHandler('lock', function(command, parameters)
	say('locked', tostring(server.setPassword(parameters)))
end)
addCommandHandler('open', function(command, parameters)
	say('opened', tostring(server.setPassword('')))
end)
)");
	// The server starts with the password "first".
	ASSERT_TRUE(StartWith({"password"}, "<password>first</password>"));
	// Counts admissions so each client gets its own nick: Player1, Player2 and so on.
	int iPlayers = 0;
	// Only admits with the given password and nick and returns whether that worked; joining the
	// game is a separate step.
	auto join = [&](const std::string& strPassword, CGameClient& client) {
		tHandshake handshake;
		handshake.m_strPassword = strPassword;
		handshake.m_strNick = "Player" + std::to_string(++iPlayers);
		return Admit(client, handshake);
	};
	CGameClient owner;
	ASSERT_TRUE(join("first", owner));
	// The owner goes on to join before it sends any command.
	ASSERT_TRUE(Join(owner));
	// A command with parameters: "lock" after its length 4, then "second" after its length 6,
	// which the handler passes to setPassword.
	owner.Send(7, CBytes().U32(4).Text("lock").U32(6).Text("second"));
	ASSERT_TRUE(m_Server.WaitForOutput("locked true")) << m_Server.GetOutput();

	// The old password no longer admits anybody (reason 4), the new one does.
	CGameClient old, fresh;
	EXPECT_FALSE(join("first", old));
	// The refused client must end up disconnected, with reason 4.
	EXPECT_TRUE(old.WaitFor([&] { return old.m_bDisconnected; }));
	EXPECT_EQ(old.m_uiReason, 4u);
	EXPECT_TRUE(join("second", fresh));

	// The empty text removes the password.
	owner.Send(7, Command("open"));
	ASSERT_TRUE(m_Server.WaitForOutput("opened true"));
	CGameClient anyone;
	// With the password removed, an empty one is admitted.
	EXPECT_TRUE(join("", anyone));
}

TEST_F(GameServerApiTest, TheConsoleIsRefusedWhereAConnectedClientIsNeeded)
{
	// Each call names the console (or a client that has left) where a connected client is needed;
	// each must fail with its text.
	const std::pair<const char*, const char*> calls[] = {
	    {"spawnPlayer(console, Vec3(0, 0, 0))", "The console cannot have a player"},
	    {"console.player = car", "The console cannot have a player"},
	    {"console:despawnPlayer()", "The console cannot have a player"},
	    {"console.cameraInterior = 3", "The console has no camera"},
	    {"fadeCamera(console, true)", "The console has no camera"},
	    {"messageClient('hello', console)", "The console is not a connected client"},
	    {"triggerNetworkEvent('hello', console)", "The console is not a connected client"},
	    {"car.syncer = console", "The console cannot sync elements"},
	    {"car.syncer = 255", "The console cannot sync elements"},
	    {"car.syncerId = 255", "The console cannot sync elements"},
	    {"car:setSyncer(console, true)", "The console cannot sync elements"},
	    // A client that has left is no better.
	    {"spawnPlayer(joined.Bob, Vec3(0, 0, 0))", "The client has left the server"},
	    {"joined.Bob.cameraInterior = 1", "The client has left the server"},
	    {"messageClient('hello', joined.Bob)", "The client has left the server"},
	    {"joined.Bob:disconnect()", "The client has left the server"},
	};
	// The command's third argument is named console because 'refuse' is typed on the server's
	// input. joined keeps each client by name, so joined.Bob still holds Bob after he quits.
	std::string strLua = R"(
local function say(...) io.write(table.concat({...}, ' ') .. '\n') io.flush() end
local joined = {}
addEventHandler('OnPlayerJoined', function(event, client) joined[client.name] = client end)
addEventHandler('OnPlayerQuit', function(event, client) say('quit', client.name) end)
addCommandHandler('refuse', function(command, parameters, console)
	local car = rovik.createVehicle(90, Vec3(1, 0, 0))
	local function try(name, f)
		local ok, err = pcall(f)
		say('refused', name, tostring(ok), tostring(err))
	end
)";
	// Each call goes in twice: once as text in long brackets, which need no escaping for its
	// quotes, and once as the body of the function that pcall runs.
	for (const auto& [szCall, szError] : calls)
		strLua += std::string("\ttry([[") + szCall + "]], function() " + szCall + " end)\n";
	// after prints whatever the calls could have changed, plus Bob's ping.
	strLua += R"(
	say('after', tostring(console.player), console.cameraInterior, tostring(car.syncer), car.syncerId, getPlayerCount(),
		joined.Bob.ping)
end)
)";
	WriteResource("console", "main.lua", strLua);
	// INPUT_PIPE lets WriteInput type the command.
	ASSERT_TRUE(StartWith({"console"}, "", CServerProcess::INPUT_PIPE));
	CGameClient alice, bob;
	ASSERT_TRUE(AdmitAndJoin(alice, "Alice"));
	ASSERT_TRUE(AdmitAndJoin(bob, "Bob"));
	bob.Disconnect(0);
	// Waiting for the quit makes joined.Bob a client that has left before the calls run.
	ASSERT_TRUE(m_Server.WaitForOutput("quit Bob"));
	// Carol may be given the connection Bob had: nothing meant for Bob may reach her.
	CGameClient carol;
	ASSERT_TRUE(AdmitAndJoin(carol, "Carol"));
	const size_t from = alice.m_Received.size();
	const size_t fromCarol = carol.m_Received.size();
	m_Server.WriteInput("refuse\n");
	ASSERT_TRUE(m_Server.WaitForOutput("after")) << m_Server.GetOutput();
	// Each call must print its refusal line exactly once, with ok false.
	for (const auto& [szCall, szError] : calls)
		EXPECT_EQ(CountOutput(std::string("refused ") + szCall + " false"), 1u) << szCall << "\n"
		                                                                        << m_Server.GetOutput();
	// Nothing changed, and the one connected client got nothing but what a new car brings.
	EXPECT_TRUE(m_Server.WaitForOutput("after nil 0 nil -1 0 0"));
	const std::string strOutput = m_Server.GetOutput();
	for (const auto& [szCall, szError] : calls)
	{
		// The trailing space ends the call text, and the search for the message stays within that
		// one output line.
		const size_t at = strOutput.find(std::string("refused ") + szCall + " false ");
		ASSERT_NE(at, std::string::npos) << szCall;
		EXPECT_NE(strOutput.substr(at, strOutput.find('\n', at) - at).find(szError), std::string::npos)
		    << strOutput.substr(at, strOutput.find('\n', at) - at);
	}
	// Both clients idle so a stray packet has time to arrive. None of the listed ids may appear
	// after the marks taken before the command.
	alice.Idle(std::chrono::milliseconds(200));
	carol.Idle(std::chrono::milliseconds(50));
	for (uint32_t uiId : {6u, 11u, 14u, 28u, 108u, 151u})
	{
		EXPECT_EQ(alice.Find(uiId, from), nullptr) << uiId;
		EXPECT_EQ(carol.Find(uiId, fromCarol), nullptr) << uiId;
	}
	// Carol must still be connected, so no disconnect aimed at Bob reached her.
	EXPECT_FALSE(carol.m_bDisconnected);
}
