// Game modes in Lua and JavaScript drive the members of the game's element classes; a joined
// client receives exactly the change packets that they send, for a game with the long records
// and one with the short ones alike.
#include "../RunningServer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace TestClient;

namespace
{

// One parameter of the suite: the game config the server starts with and the game id byte the
// client sends in its handshake.
struct tGame
{
	const char* m_szConfig;
	uint8_t m_ucId;
};

// Lets gtest name a parameter by its config string in failure output instead of dumping its raw
// bytes.
void PrintTo(const tGame& Game, std::ostream* pStream)
{
	*pStream << Game.m_szConfig;
}

class GameElementMembersTest : public RunningServer, public ::testing::WithParamInterface<tGame>
{
  protected:
	// The change packets of elements (id and payload), each checked to come on the element
	// channel, in the order received from `from` on.
	static std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Changes(const CGameClient& client, size_t from)
	{
		// Only packets with these ids count as element changes; creation packets and everything
		// else are skipped, and each kept packet must arrive on channel 6.
		static const std::set<uint32_t> s_Ids = {101, 105, 117, 118, 119, 120, 129, 150};
		std::vector<std::pair<uint32_t, std::vector<uint8_t>>> changes;
		for (size_t i = from; i < client.m_Received.size(); ++i)
		{
			const CGameClient::tPacket& packet = client.m_Received[i];
			if (s_Ids.count(packet.m_uiId) == 0)
				continue;
			EXPECT_EQ(packet.m_ucChannel, 6) << packet.m_uiId;
			changes.emplace_back(packet.m_uiId, packet.m_Payload);
		}
		return changes;
	}
	static size_t CountCreated(const CGameClient& client, uint32_t uiKind)
	{
		size_t count = 0;
		for (const CGameClient::tPacket& packet : client.m_Received)
		{
			if (packet.m_uiId != 12)
				continue;
			// The payload of packet 12 is a uint16 record count and then, per record, a uint16
			// length followed by that many bytes starting with a uint32 kind. The kind is read and
			// the other length − 4 bytes are skipped, and the loop stops once the reader fails.
			CReader reader(packet.m_Payload);
			for (uint16_t usCount = reader.Get<uint16_t>(); usCount > 0 && !reader.m_bFailed; --usCount)
			{
				const uint16_t usLength = reader.Get<uint16_t>();
				count += reader.Get<uint32_t>() == uiKind;
				for (size_t b = 4; b < usLength; ++b)
					reader.Get<uint8_t>();
			}
		}
		return count;
	}
	static std::vector<uint8_t> Command(const std::string& strName)
	{
		// A command payload: the name's length as uint32, the name's text, then a uint32 zero.
		return CBytes().U32(uint32_t(strName.size())).Text(strName).U32(0);
	}
	// The numbers after the line's label in the server's output.
	std::vector<uint32_t> Numbers(const std::string& strLabel)
	{
		std::smatch match;
		const std::string strOutput = m_Server.GetOutput();
		std::vector<uint32_t> numbers;
		// Only the first match in the whole output is used, so the earliest line with the label
		// wins; without a match the vector stays empty, which callers reject by checking for two
		// numbers.
		if (std::regex_search(strOutput, match, std::regex(strLabel + " ([0-9]+) ([0-9]+)")))
			numbers = {uint32_t(std::stoul(match[1])), uint32_t(std::stoul(match[2]))};
		return numbers;
	}
};

} // namespace

TEST_P(GameElementMembersTest, ScriptsChangeElementsAndClientsReceiveEachChangeOnce)
{
	// The game is chosen through m_strGame, so it must be set before StartServer.
	m_strGame = GetParam().m_szConfig;
	m_Server.WriteFile("resources/yard/meta.xml", "<meta><map src=\"yard.map\" type=\"server\"/></meta>");
	// The map's only vehicle has model 130; the JavaScript mode later finds it as
	// getVehicles()[0], which its "js state" line confirms by printing model 130.
	m_Server.WriteFile("resources/yard/yard.map", "<map><vehicle posX=\"4\" model=\"130\"/></map>");
	m_Server.WriteFile("resources/modelua/meta.xml",
	                   "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\" /></meta>");
	m_Server.WriteFile("resources/modelua/main.lua", R"(
local function say(text) io.write(text .. '\n') io.flush() end
local car, ped
addCommandHandler('setup', function()
	getClient(0).player = game.createPlayer(0, Vec3(0, 0, 0))
	car = game.createVehicle(90, Vec3(5, 0, 0))
	ped = game.createPed(7, Vec3(3, 0, 0))
	say('lua ids ' .. car.id .. ' ' .. ped.id)
end)
addCommandHandler('lua', function()
	-- each pair: the second call changes nothing and sends nothing
	car:setRGBColours(0xFF112233, 0xFF445566)
	car:setRGBColours(0xFF112233, 0xFF445566)
	car:setColours(1, 2)
	car:setColours(1, 2)
	car.colour3 = 300
	car.colour3 = 44
	car.interior = 258
	car.modelIndex = 91
	ped:warpIntoVehicle(car, 1)
	local inside = ped.seat .. ' ' .. tostring(ped.vehicle == car) .. ' ' .. tostring(ped.isEnteringVehicle)
	ped:giveWeapon(5, 60, true)
	ped:giveWeapon(7, 10)
	ped.skin = 12
	ped:warpIntoVehicle(nil, 0)
	say('lua state ' .. inside .. ' ' .. ped.seat .. ' ' .. tostring(ped.vehicle) .. ' ' .. ped.weapon .. ' ' ..
		ped.weaponAmmunition .. ' ' .. ped.modelIndex .. ' ' .. car.interior .. ' ' .. car.modelIndex .. ' ' ..
		ped.health .. ' ' .. tostring(car.engine))
	local train = game.createVehicle(124, Vec3(6, 0, 0))
	train.track = 257
	train.speed = 2.5
	train.derailed = true
	local ok, err = pcall(car.fix, ped)
	say('lua train ' .. train.type .. ' ' .. train.track .. ' ' .. train.speed .. ' ' .. tostring(train.derailed) ..
		' ' .. tostring(train.headlights) .. ' ' .. tostring(train.locked) .. ' ' .. tostring(ok) .. ' ' .. err)
end)
)");
	m_Server.WriteFile("resources/modejs/meta.xml",
	                   "<meta><script src=\"main.js\" type=\"server\" language=\"javascript\" /></meta>");
	m_Server.WriteFile("resources/modejs/main.js", R"(
function say() { console.log(Array.prototype.join.call(arguments, " ")); }
addCommandHandler('js', function() {
	var v = getVehicles()[0];
	var p = getPeds().filter(function(e) { return e.type == ELEMENT_PED; })[0];
	say('js ids', v.id, p.id);
	v.colour1 = v.colour1;
	v.setColours(7, 8, 9, 10);
	v.engine = true;
	v.engine = true;
	v.locked = true;
	v.lockedStatus = 2;
	v.fix();
	v.strongGrip = true;
	p.interior = 3;
	p.heading = 1.5;
	p.velocity = new Vec3(1, 2, 3);
	var errors = [];
	try { v.fix.call(p); } catch (e) { errors.push(e.message); }
	try { v.lockedStatus = 7; } catch (e) { errors.push(e.message); }
	// The whole number counts: 258 is not status 2, -1 not 255.
	try { v.lockedStatus = 258; } catch (e) { errors.push(e.message); }
	try { v.lockedStatus = -1; } catch (e) { errors.push(e.message); }
	say('js state', v.modelIndex, v.colour1, v.colour4, v.locked, v.lockedStatus, v.engine, v.strongGrip,
		p.heading, p.velocity.y, p.interior, p.matrix.length === undefined, p.armour, ELEMENT_TRAIN,
		GAME_ROVIK_IV, SERVER_VERSION_MINOR);
	say('js errors', errors.join(' / '));
});
)");
	ASSERT_TRUE(StartServer("<resources><resource src=\"yard\"/><resource src=\"modelua\"/>"
	                        "<resource src=\"modejs\"/></resources>"));
	// modejs is the last resource listed, so once it has started all three scripts are loaded.
	ASSERT_TRUE(m_Server.WaitForOutput("START: Resource modejs started."));

	CGameClient alice;
	tHandshake handshake;
	// The client announces the same game as the server's config, 1 for III or 5 for IV.
	handshake.m_ucGame = GetParam().m_ucId;
	ASSERT_TRUE(Admit(alice, handshake) && Join(alice));
	alice.Send(7, Command("setup"));
	ASSERT_TRUE(m_Server.WaitForOutput("lua ids"));
	const std::vector<uint32_t> lua = Numbers("lua ids");
	ASSERT_EQ(lua.size(), 2u);
	const uint32_t car = lua[0], ped = lua[1];
	// The map's vehicle, the script's car and its ped are near the player.
	ASSERT_TRUE(alice.WaitFor([&] { return CountCreated(alice, 142) == 2 && CountCreated(alice, 30) == 1; }));

	// Later comparisons look only at packets received after this index, leaving out the creation
	// packets that came before.
	size_t from = alice.m_Received.size();
	alice.Send(7, Command("lua"));
	ASSERT_TRUE(m_Server.WaitForOutput("lua train")) << m_Server.GetOutput();
	// Every repeated call sends nothing. Byte members keep the low byte: colour3 = 300 stores 300
	// − 256 = 44, so the later 44 sends nothing, and interior 258 becomes 2. The two colours not
	// given in setRGBColours go out as 0xFF000000.
	const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> luaChanges = {
	    {117, CBytes().U32(car).U8(1).U32(0xFF112233).U32(0xFF445566).U32(0xFF000000).U32(0xFF000000)},
	    {117, CBytes().U32(car).U8(0).U8(1).U8(2).U8(0).U8(0)},
	    {117, CBytes().U32(car).U8(0).U8(1).U8(2).U8(44).U8(0)},
	    {150, CBytes().U32(car).U8(2)},
	    {105, CBytes().U32(car).U32(91)},
	    {101, CBytes().U32(ped).U32(car).U8(1).U8(3)},
	    {129, CBytes().U32(ped).U32(5).U32(60).U8(1)},
	    {129, CBytes().U32(ped).U32(7).U32(10).U8(0)},
	    {105, CBytes().U32(ped).U32(12)},
	    {101, CBytes().U32(ped).U32(0xFFFFFFFF).U8(0).U8(0)},
	};
	EXPECT_TRUE(alice.WaitFor([&] { return Changes(alice, from).size() >= luaChanges.size(); }));
	// Waiting a further 100 ms gives any extra packet time to arrive, so the exact comparison also
	// catches a change that was sent twice.
	alice.Idle(std::chrono::milliseconds(100));
	EXPECT_EQ(Changes(alice, from), luaChanges);
	// While in the car the ped has seat 1 and is not entering; after warping out it has seat −1
	// and no vehicle, and it still holds weapon 5 with 60 rounds although weapon 7 was given
	// later.
	EXPECT_TRUE(m_Server.WaitForOutput("lua state 1 true false -1 nil 5 60 12 2 91 100.0 false"));
	// Model 124 makes a train; its byte track keeps the low byte.
	EXPECT_TRUE(m_Server.WaitForOutput("lua train 2190 1 2.5 true true false false Vehicle expected for 'this'"));

	from = alice.m_Received.size();
	alice.Send(7, Command("js"));
	ASSERT_TRUE(m_Server.WaitForOutput("js errors")) << m_Server.GetOutput();
	const std::vector<uint32_t> js = Numbers("js ids");
	ASSERT_EQ(js.size(), 2u);
	const uint32_t mapCar = js[0];
	// The filter on ELEMENT_PED leaves the player out, so the JavaScript mode reaches the same ped
	// that the Lua mode made.
	EXPECT_EQ(js[1], ped);
	// Assigning colour1 its own value sends nothing, and neither do the second engine assignment,
	// strongGrip, heading, velocity or the rejected calls. The two lock assignments produce a
	// single packet 119 with status 2, and fix is a packet 118 with only the id.
	const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> jsChanges = {
	    {117, CBytes().U32(mapCar).U8(0).U8(7).U8(8).U8(9).U8(10)},
	    {120, CBytes().U32(mapCar).U8(1)},
	    {119, CBytes().U32(mapCar).U8(2)},
	    {118, CBytes().U32(mapCar)},
	    {150, CBytes().U32(ped).U8(3)},
	};
	EXPECT_TRUE(alice.WaitFor([&] { return Changes(alice, from).size() >= jsChanges.size(); }));
	alice.Idle(std::chrono::milliseconds(100));
	EXPECT_EQ(Changes(alice, from), jsChanges);
	EXPECT_TRUE(m_Server.WaitForOutput("js state 130 7 10 true 2 true true 1.5 2 3 true 0 2190 5 5"));
	EXPECT_TRUE(m_Server.WaitForOutput("js errors Vehicle expected for 'this' / invalid vehicle lock status / invalid "
	                                   "vehicle lock status / invalid vehicle lock status\n"));
}

// Runs the test once per game, with the suffixes III and IV taken from the game id.
INSTANTIATE_TEST_SUITE_P(Games, GameElementMembersTest, ::testing::Values(tGame{"rovik:iii", 1}, tGame{"rovik:iv", 5}),
                         [](const ::testing::TestParamInfo<tGame>& info) {
	                         return std::string(info.param.m_ucId == 5 ? "IV" : "III");
                         });
