#include "LuaTestFixture.h"

#include <LuaScripting/LuaScriptReference.h>

#include <algorithm>

namespace LuaTest
{

using LuaObjects = LuaFixture;

TEST_F(LuaObjects, ClassesConstructReadWriteAndCall)
{
	EXPECT_TRUE(Run(R"(
		local t = Thing(5)
		assert(t.value == 5 and t.name == "thing" and t:add(2) == 7 and t.value == 7)
		t.value = 11
		assert(t.value == 11 and tostring(t) == "Thing 11")
		assert(Thing().value == 0)

		local s = SpecialThing(4)
		assert(s:twice() == 8 and s:add(1) == 5 and s.value == 5 and tostring(s) == "Thing 5")
		assert(s:is_a(Thing) and s:is_a(SpecialThing) and not t:is_a(SpecialThing) and not t:is_a(Vec3))
		assert(getmetatable(s) == SpecialThing and SpecialThing._base == Thing and Thing.__name == "Thing")

		local ok, err = pcall(function() t.name = "x" end)
		assert(not ok and err:find("property 'name' readonly"), err)
		ok, err = pcall(function() t.nothing = 1 end)
		assert(not ok and err:find("property 'nothing' not found"), err)
		ok, err = pcall(function() t[{}] = 1 end)
		assert(not ok and err:find("not found"), err)
		assert(t.nothing == nil and t[1] == nil and t[{}] == nil)

		-- a method called on something that is not its object
		ok, err = pcall(t.add, {}, 1)
		assert(not ok and err:find("'this' is null"), err)
		ok, err = pcall(s.twice, t)
		assert(not ok and err:find("SpecialThing expected for 'this'"), err)
		ok, err = pcall(t.add, io.stdout, 1)
		assert(not ok and err:find("'this' is null"), err)
	)")) << m_strLog;
}

TEST_F(LuaObjects, AnObjectIsOneUserdataWhileItLives)
{
	m_pShared = Strong<CThing>::Adopt(new CThing(GetClass("Thing"), 1));
	EXPECT_TRUE(Run("first = shared(); assert(rawequal(first, shared()))")) << m_strLog;
	EXPECT_EQ(m_pShared->GetRefCount(), 2);

	// Once the script lets go, the userdata is collected and drops its reference; a later push
	// makes a new one that works as well.
	EXPECT_TRUE(Run("first = nil; collectgarbage(); collectgarbage()")) << m_strLog;
	EXPECT_EQ(m_pShared->GetRefCount(), 1);
	EXPECT_TRUE(Run("local t = shared(); t.value = 9; assert(rawequal(t, shared()) and shared().value == 9)"));
	EXPECT_TRUE(Run("collectgarbage(); collectgarbage()"));
	EXPECT_EQ(m_pShared->GetRefCount(), 1);
	EXPECT_EQ(m_pShared->m_iValue, 9);
}

TEST_F(LuaObjects, ObjectsLiveAsLongAsTheirUserdata)
{
	int iBefore = CThing::s_iAlive;
	EXPECT_TRUE(Run("keep = Thing(1); for i = 1, 100 do local t = Thing(i) end")) << m_strLog;
	m_pVM->CollectGarbage();
	EXPECT_EQ(CThing::s_iAlive, iBefore + 1);
	EXPECT_TRUE(Run("assert(keep.value == 1); keep = nil"));
	m_pVM->CollectGarbage();
	EXPECT_EQ(CThing::s_iAlive, iBefore);
}

// Every resource holds the same userdata of an object: there is no finalizer a script could call by
// hand to take the object from all of them.
TEST_F(LuaObjects, OnlyTheCollectorReleasesObjects)
{
	m_pShared = Strong<CThing>::Adopt(new CThing(GetClass("Thing"), 1));
	EXPECT_TRUE(Run(R"(
		local t = shared()
		assert(getmetatable(t).__gc == nil and getmetatable(Vec3(1, 2, 3)).__gc == nil)
		local ok = pcall(function() getmetatable(t).__gc(t) end)
		assert(not ok and t:add(1) == 2 and rawequal(t, shared()))
		capture(t)
	)")) << m_strLog;
	ASSERT_EQ(m_Captured.size(), 1u);
	EXPECT_EQ(m_Captured[0]->GetType(), ARGUMENT_OBJECT);
	EXPECT_TRUE(Run("collectgarbage(); collectgarbage()"));
	for (CArgument* pArgument : m_Captured)
		pArgument->Release();
	m_Captured.clear();
	EXPECT_EQ(m_pShared->GetRefCount(), 1);
	EXPECT_EQ(m_pShared->m_iValue, 2);
}

// A script that makes and drops engine objects every frame, never asking for a collection: the
// collector alone keeps the script heap and the objects held for it level.
TEST_F(LuaObjects, ObjectsMadeAndDroppedEveryFrameStayBounded)
{
	m_pShared = Strong<CThing>::Adopt(new CThing(GetClass("Thing"), 1));
	ASSERT_TRUE(Run(R"(
		function frame()
			for i = 1, 2000 do
				local t = Thing(i)
				local v = Vec3(t.value, 2, 3)
				local s = shared()
			end
			return collectgarbage("count")
		end
	)")) << m_strLog;
	lua_State* L = m_pVM->GetState();
	int iAliveBefore = CThing::s_iAlive;
	double dLargestKB = 0;
	int iLargestHeld = 0;
	for (int iFrame = 0; iFrame < 300; iFrame++)
	{
		m_pEnvironment->PushTable(L);
		lua_getfield(L, -1, "frame");
		lua_remove(L, -2);
		ASSERT_TRUE(m_pEnvironment->Call(0, 1));
		dLargestKB = std::max(dLargestKB, lua_tonumber(L, -1));
		lua_pop(L, 1);
		iLargestHeld = std::max(iLargestHeld, g_iUserDataCount);
	}
	// 1.2 million objects of each kind were made: the heap stays a few megabytes, and what is
	// held is what one collector cycle leaves.
	EXPECT_LT(dLargestKB, 16 * 1024.0);
	EXPECT_LT(iLargestHeld, 100000);
	EXPECT_LT(CThing::s_iAlive - iAliveBefore, 50000);
	m_pVM->CollectGarbage();
	EXPECT_EQ(CThing::s_iAlive, iAliveBefore);
	EXPECT_EQ(m_pShared->GetRefCount(), 1);
}

// The same while the script keeps some objects for good: the objects whose userdata were
// collected are let go of at the pace they come, however many others stay held.
TEST_F(LuaObjects, KeptObjectsDoNotHoldUpTheReleaseOfDroppedOnes)
{
	ASSERT_TRUE(Run(R"(
		keep = {} for i = 1, 500 do keep[i] = Vec3(i, 0, 0) keep[500 + i] = Thing(i) end
		function frame() for i = 1, 2000 do local v = Vec3(i, 2, 3) end end
	)")) << m_strLog;
	lua_State* L = m_pVM->GetState();
	size_t iLargestHeld = 0;
	for (int iFrame = 0; iFrame < 600; iFrame++)
	{
		m_pEnvironment->PushTable(L);
		lua_getfield(L, -1, "frame");
		lua_remove(L, -2);
		ASSERT_TRUE(m_pEnvironment->Call(0, 0));
		iLargestHeld = std::max(iLargestHeld, m_pVM->GetObjects().GetHeldCount());
	}
	// The 1,000 kept and what a few frames leave to the collector, not a list that grows by
	// thousands a second for as long as the script runs.
	EXPECT_LT(iLargestHeld, 10000u);
	EXPECT_TRUE(Run("keep = nil"));
	m_pVM->CollectGarbage();
	EXPECT_EQ(m_pVM->GetObjects().GetHeldCount(), 0u);
}

TEST_F(LuaObjects, ObjectsOutliveTheMachine)
{
	int iUserData = g_iUserDataCount;
	m_pShared = Strong<CThing>::Adopt(new CThing(GetClass("Thing"), 1));
	EXPECT_TRUE(Run("kept = shared(); capture(function() end, coroutine.create(print))")) << m_strLog;
	EXPECT_EQ(g_iUserDataCount, iUserData + 1);
	EXPECT_EQ(m_pShared->GetRefCount(), 2);
	// Closing the machine lets go of the object; the references still held by the engine are
	// released afterwards without touching the closed state.
	m_pEnvironment->Destroy();
	m_pEnvironment = nullptr;
	delete m_pScripting;
	m_pScripting = nullptr;
	EXPECT_EQ(m_pShared->GetRefCount(), 1);
	for (CArgument* pArgument : m_Captured)
		pArgument->Release();
	m_Captured.clear();
	m_pShared = nullptr;
	EXPECT_EQ(g_iUserDataCount, iUserData);
}

TEST_F(LuaObjects, NamespacesPublishFunctionsAndProperties)
{
	EXPECT_TRUE(Run(R"(
		assert(sub.hello() == "hello" and alias.hello() == "hello" and rawequal(sub, alias))
		sub.counter = 12
		assert(sub.counter == 12 and sub.fixed == 12 and globalCounter == 12)
		local ok, err = pcall(function() sub.fixed = 1 end)
		assert(not ok and err:find("property 'fixed' readonly"), err)
		ok, err = pcall(function() sub.other = 1 end)
		assert(not ok and err:find("property 'other' not found"), err)
		ok, err = pcall(function() globalCounter = 1 end)
		assert(not ok and err:find("property 'globalCounter' readonly"), err)
		assert(sub.missing == nil)
	)")) << m_strLog;
	EXPECT_EQ(m_iCounter, 12);
}

} // namespace LuaTest
