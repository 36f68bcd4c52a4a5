// Game modes in Lua and JavaScript make the game's elements; a joined client receives those
// near its player, of the right kinds, and scripts see the API's errors.
#include "../RunningServer.h"

#include <gtest/gtest.h>

#include <set>

using namespace TestClient;

namespace
{

class GameScriptApiTest : public RunningServer
{
  protected:
	// The element kinds of the records of every create packet (12) received.
	static std::multiset<uint32_t> CreatedKinds(const CGameClient& client)
	{
		std::multiset<uint32_t> kinds;
		for (const CGameClient::tPacket& packet : client.m_Received)
		{
			if (packet.m_uiId != 12)
				continue;
			CReader reader(packet.m_Payload);
			for (uint16_t usCount = reader.Get<uint16_t>(); usCount > 0 && !reader.m_bFailed; --usCount)
			{
				const uint16_t usLength = reader.Get<uint16_t>();
				kinds.insert(reader.Get<uint32_t>());
				for (size_t b = 4; b < usLength; ++b)
					reader.Get<uint8_t>();
			}
		}
		return kinds;
	}

	static std::vector<uint8_t> Command(const std::string& strName)
	{
		return CBytes().U32(uint32_t(strName.size())).Text(strName).U32(0);
	}
};

} // namespace

TEST_F(GameScriptApiTest, LuaAndJavaScriptMakeElementsThatStreamToThePlayer)
{
	m_Server.WriteFile("resources/modelua/meta.xml",
	                   "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\" /></meta>");
	m_Server.WriteFile("resources/modelua/main.lua", R"(
local function say(text) io.write(text .. '\n') io.flush() end
addCommandHandler('lua', function(command, parameters)
	local player = game.createPlayer(0, Vec3(0, 0, 0))
	getClient(0).player = player
	local car = rovik.createVehicle(90, Vec3(5, 0, 0))
	local train = game.createVehicle(124, Vec3(6, 0, 0))
	local object = game.createObject(1000, Vec3(7, 0, 0))
	local far = game.createBuilding(1001, Vec3(5000, 0, 0))
	say('lua made ' .. player.type .. ' ' .. car.type .. ' ' .. train.type .. ' ' .. object.type .. ' ' .. far.type)
	say('lua at ' .. car.position.x .. ' ' .. tostring(car.resource == thisResource))
	local ok, err = pcall(game.createPickup, 1, Vec3(0, 0, 0), 0)
	say('lua pickup ' .. tostring(ok) .. ' ' .. tostring(err))
	ok, err = pcall(game.createVehicle, 'car')
	say('lua bad ' .. tostring(ok))
	say('lua counts ' .. getElementCount() .. ' ' .. getPhysicalCount() .. ' ' .. getVehicleCount() .. ' ' ..
		#getTrains() .. ' ' .. getBuildings()[1].id .. ' ' .. getMarkerCount())
	local vehicleOk, vehicleError = pcall(function() car.lockedStatus = 258 end)
	local refusedStatus = car.lockedStatus
	car.locked = true
	car.engine = true
	car:fix()
	say('lua vehicle ' .. tostring(vehicleOk) .. ' ' .. refusedStatus .. ' ' .. car.lockedStatus .. ' ' ..
		tostring(car.locked) .. ' ' .. tostring(car.engine) .. ' ' .. car.type .. ' ' .. car.position.x)
	say('lua vehicle error ' .. tostring(vehicleError))
	fadeCamera(getClient(0), true, 2.5, 65280)
	ok, err = pcall(fadeCamera, getConsole(), false)
	say('lua console ' .. tostring(ok) .. ' ' .. tostring(err))
end)
)");
	m_Server.WriteFile("resources/modejs/meta.xml",
	                   "<meta><script src=\"main.js\" type=\"server\" language=\"javascript\" /></meta>");
	m_Server.WriteFile("resources/modejs/main.js", R"(
addCommandHandler('js', function(command, parameters) {
	var ped = game.createPed(7, new Vec3(3, 0, 0));
	var pickup = rovik.createPickup(1240, new Vec3(4, 0, 0), 3);
	var sphere = game.createSphere(new Vec3(2, 0, 0));
	var far = game.createObject(1002, new Vec3(0, 4000, 0));
	far.position = new Vec3(1, 1, 0);
	try { game.createPickup(1, new Vec3(0, 0, 0), 0); } catch (e) { game.weather = 3; }
});
)");
	ASSERT_TRUE(StartServer("<resources><resource src=\"modelua\"/><resource src=\"modejs\"/></resources>"));
	ASSERT_TRUE(m_Server.WaitForOutput("START: Resource modejs started."));

	CGameClient alice;
	ASSERT_TRUE(AdmitAndJoin(alice, "Alice"));
	alice.Send(7, Command("lua"));
	ASSERT_TRUE(m_Server.WaitForOutput("lua bad")) << m_Server.GetOutput();
	EXPECT_TRUE(m_Server.WaitForOutput("lua made 94 142 2190 526 1030"));
	EXPECT_TRUE(m_Server.WaitForOutput("lua at 5.0 true"));
	EXPECT_TRUE(m_Server.WaitForOutput("Pickup type 0 is invalid"));
	EXPECT_TRUE(m_Server.WaitForOutput("lua bad false"));
	// Kinds count every element whose type has all their bits: a train is a vehicle and both are
	// physicals.
	EXPECT_TRUE(m_Server.WaitForOutput("lua counts 5 4 2 1 4 0"));
	// A lock status is checked whole (258 is not 2); locked sets status 2.
	EXPECT_TRUE(m_Server.WaitForOutput("lua vehicle false 1 2 true true 142 5.0"));
	EXPECT_TRUE(m_Server.WaitForOutput("invalid vehicle lock status"));
	// Fading the console's camera does nothing and says so; the client's own fade arrives.
	EXPECT_TRUE(m_Server.WaitForOutput("lua console false"));
	EXPECT_TRUE(m_Server.WaitForOutput("The console has no camera"));
	ASSERT_TRUE(alice.WaitForPacket(108));
	EXPECT_EQ(alice.Find(108)->m_Payload, CBytes().U8(3).F32(2.5f).U32(65280).Get());
	// The player, the car, the train and the object are near; the building is not.
	const std::multiset<uint32_t> nearLua = {94, 142, 2190, 526};
	ASSERT_TRUE(alice.WaitFor([&] { return CreatedKinds(alice) == nearLua; })) << CreatedKinds(alice).size();

	alice.Send(7, Command("js"));
	// The ped, the pickup, the sphere and the object moved close stream in.
	const std::multiset<uint32_t> withJS = {94, 142, 2190, 526, 30, 4098, 8194, 526};
	ASSERT_TRUE(alice.WaitFor([&] { return CreatedKinds(alice) == withJS; })) << m_Server.GetOutput();
	// The refused pickup was caught by the script (it set the weather, forced off).
	ASSERT_TRUE(alice.WaitFor([&] {
		const CGameClient::tPacket* pWeather = nullptr;
		for (const CGameClient::tPacket& packet : alice.m_Received)
		{
			if (packet.m_uiId == 104)
				pWeather = &packet;
		}
		return pWeather != nullptr && pWeather->m_Payload == std::vector<uint8_t>{0, 3};
	}));
}
