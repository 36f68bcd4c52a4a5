/*
 * Tests the timer natives that CTimerHandlers registers in a reflected global namespace. Scripts'
 * calls go through CallNative, and the tests move time forward by calling ProcessTimers with each
 * frame's length in seconds. The fixture keeps every recording function alive in m_Functions and
 * every timer a set native returns in m_Held. A live timer's reference count therefore includes
 * that script-like hold as well as the table's. Each timer belongs to one of two fake resources, A
 * or B, which RemoveTimers uses to choose what to remove.
 */
#include "ScriptingTestHelpers.h"

#include <Scripting/TimerHandlers.h>

#include <gtest/gtest.h>

using namespace Talvex3D;
using namespace Talvex3D::TimerHandlers;
using namespace Talvex3D::Testing;

namespace
{

class Timers : public testing::Test
{
  protected:
	void SetUp() override
	{
		m_Table.RegisterFunctions(&m_Global);
	}

	CRecordingFunction* Function()
	{
		// Adopt leaves the vector holding the new object's one reference, which is why a
		// function's count is back to 1 once no timer holds it.
		m_Functions.push_back(Strong<CRecordingFunction>::Adopt(new CRecordingFunction()));
		return m_Functions.back();
	}

	// Calls a set native and keeps the timer object, as a script would.
	template <typename... T> CScriptTimer* Set(const char* szNative, CResource* pResource, T&&... Values)
	{
		tNativeCall Call = CallNative(m_Global, szNative, pResource, std::forward<T>(Values)...);
		EXPECT_TRUE(Call.m_bSucceeded) << Call.m_strError;
		// A full table answers with no object, as TheTableHoldsAtMost4096 shows, and then nothing
		// is held.
		if (Call.m_pObject == nullptr)
			return nullptr;
		m_Held.emplace_back(Call.m_pObject);
		return static_cast<CScriptTimer*>(Call.m_pObject);
	}

	std::string Clear(CScriptTimer* pTimer)
	{
		// Gives the native's result as text: "true" when the timer was still in the table and is
		// now removed, "false" otherwise.
		return CallNative(m_Global, "clearTimeout", A, pTimer).Result();
	}

	ReflectedNamespace m_Global{"global"};
	CTimerHandlers m_Table{nullptr};
	std::vector<Strong<CRecordingFunction>> m_Functions;
	std::vector<Strong<CBaseObject>> m_Held;

	CResource* const A = FakeResource(1);
	CResource* const B = FakeResource(2);
};

TEST_F(Timers, OneShotTimersFireOnTheNextFrameAndGo)
{
	CRecordingFunction* pFunction = Function();
	CScriptTimer* pTimeout = Set("setTimeout", A, pFunction, 0, "a", 2);
	CScriptTimer* pImmediate = Set("setImmediate", A, pFunction, 7);
	ASSERT_NE(pTimeout, nullptr);
	ASSERT_NE(pImmediate, nullptr);
	EXPECT_STREQ(pTimeout->GetReflectedClass()->GetName(), "Timer");
	EXPECT_EQ(m_Table.GetCount(), 2u);
	EXPECT_EQ(pTimeout->GetRefCount(), 2); // the table's and the script's

	// A zero-length frame still fires both: a zero-millisecond timeout and an immediate are due on
	// the first ProcessTimers after they are set.
	m_Table.ProcessTimers(0.0);
	ASSERT_EQ(pFunction->GetCallCount(), 2u);
	EXPECT_EQ(pFunction->m_Calls[0].Text(), "'a', 2");
	EXPECT_EQ(pFunction->m_Calls[1].Text(), "7");
	EXPECT_EQ(m_Table.GetCount(), 0u);
	EXPECT_EQ(pTimeout->GetRefCount(), 1);
	EXPECT_EQ(Clear(pTimeout), "false");

	m_Table.ProcessTimers(1.0);
	EXPECT_EQ(pFunction->GetCallCount(), 2u);
}

TEST_F(Timers, IntervalsDropTheExcessAfterEachFiring)
{
	CRecordingFunction* pFunction = Function();
	CScriptTimer* pInterval = Set("setInterval", A, pFunction, 1000);
	std::vector<int> Fired;
	// With a 1 s interval, frames 1 and 2 reach 0.6 and 1.2 s, and the timer fires. Elapsed then
	// restarts at 0 instead of keeping the 0.2 s over, so frames 4 and 6 fire next and frame 7
	// leaves 0.6. Carrying the excess over would reach 1 s again before frame 6.
	for (int iFrame = 1; iFrame <= 7; iFrame++)
	{
		size_t iBefore = pFunction->GetCallCount();
		m_Table.ProcessTimers(0.6);
		if (pFunction->GetCallCount() != iBefore)
			Fired.push_back(iFrame);
	}
	// 0.6 s frames: 1.2 s, 2.4 s, 3.6 s.
	EXPECT_EQ(Fired, (std::vector<int>{2, 4, 6}));
	EXPECT_DOUBLE_EQ(pInterval->GetElapsed(), 0.6);
	EXPECT_EQ(Clear(pInterval), "true");
	EXPECT_EQ(Clear(pInterval), "false");
}

TEST_F(Timers, MillisecondsAreUnsignedAndBecomeSeconds)
{
	// 2500.9 ms drops its fraction before dividing by 1000: 2500 ms is 2.5 s.
	CScriptTimer* pTimer = Set("setTimeout", A, Function(), 2500.9);
	EXPECT_DOUBLE_EQ(pTimer->GetInterval(), 2.5);
	EXPECT_EQ(pTimer->GetRemaining(), 1);
	EXPECT_EQ(Set("setInterval", A, Function(), 10)->GetRemaining(), 0);
	// -1 wraps to 4294967295 ms as an unsigned 32-bit count, which is 4294967.295 s.
	EXPECT_DOUBLE_EQ(Set("setTimeout", A, Function(), -1)->GetInterval(), 4294967.295);

	EXPECT_EQ(CallNative(m_Global, "setTimeout", A, "f", 10).m_strError, "Expected Function for argument 1");
	EXPECT_EQ(CallNative(m_Global, "setInterval", A, Function()).m_strError, "Expected integer for argument 2");
	// This local hides the fixture's Clear method for the rest of the test; a function passed
	// where a Timer belongs fails the call outright.
	tNativeCall Clear = CallNative(m_Global, "clearInterval", A, Function());
	EXPECT_FALSE(Clear.m_bSucceeded);
	EXPECT_EQ(Clear.m_strError, "Expected Timer for argument 1");
}

TEST_F(Timers, TheTableHoldsAtMost4096)
{
	CRecordingFunction* pFunction = Function();
	for (size_t i = 0; i < CTimerHandlers::DefaultCapacity; i++)
		ASSERT_NE(m_Table.AddTimer(A, pFunction, 1.0, 1), nullptr);
	tNativeCall Call = CallNative(m_Global, "setTimeout", A, pFunction, 10, "extra");
	EXPECT_TRUE(Call.m_bSucceeded);
	EXPECT_EQ(Call.Result(), "null");
	// The fixture's own reference plus one per timer in the table; the refused setTimeout added
	// none.
	EXPECT_EQ(pFunction->GetRefCount(), 1 + 4096);
	// The timers added directly above belong to the table alone.
	for (size_t i = 0; i < m_Table.GetCapacity(); i++)
		m_Table.GetTimer(i)->Release();
	// With no resource given, every timer goes, and each drops its hold on the function.
	EXPECT_EQ(m_Table.RemoveTimers(), 4096u);
	EXPECT_EQ(pFunction->GetRefCount(), 1);
}

TEST_F(Timers, ATimerMadeDuringTheWalkInAHigherSlotRunsInTheSameFrame)
{
	CRecordingFunction* pSpare = Function();
	CRecordingFunction* pLater = Function();
	CRecordingFunction* pEarly = Function();
	CRecordingFunction* pCreator = Function();
	// Slots: 0 spare, 1 creator.
	CScriptTimer* pSpareTimer = Set("setInterval", A, pSpare, 5000);
	Set("setImmediate", A, pCreator);
	pCreator->m_Action = [&](const CArgumentArray&) {
		Set("setImmediate", A, pLater); // slot 2: visited now
		EXPECT_EQ(Clear(pSpareTimer), "true");
		Set("setImmediate", A, pEarly); // slot 0, behind the walk: next frame
	};
	m_Table.ProcessTimers(0.016);
	EXPECT_EQ(pLater->GetCallCount(), 1u);
	EXPECT_EQ(pEarly->GetCallCount(), 0u);
	m_Table.ProcessTimers(0.016);
	EXPECT_EQ(pEarly->GetCallCount(), 1u);
	EXPECT_EQ(pCreator->GetCallCount(), 1u);
}

TEST_F(Timers, StoppingAResourceRemovesOnlyItsTimers)
{
	CRecordingFunction* pFunction = Function();
	CScriptTimer* pOfA = Set("setInterval", A, pFunction, 100);
	CScriptTimer* pOfB = Set("setInterval", B, pFunction, 100);
	Set("setTimeout", A, pFunction, 100);
	EXPECT_EQ(m_Table.RemoveTimers(A), 2u);
	EXPECT_EQ(m_Table.GetCount(), 1u);
	EXPECT_EQ(pOfA->GetSlot(), -1);
	EXPECT_EQ(pOfB->GetResource(), B);
	m_Table.ProcessTimers(0.1);
	EXPECT_EQ(pFunction->GetCallCount(), 1u);
	EXPECT_EQ(m_Table.RemoveTimers(nullptr), 1u);
}

TEST_F(Timers, ATimerClearedByItsOwnFunctionLivesUntilTheStepEnds)
{
	// The script drops its object at once: the table holds the only reference.
	CRecordingFunction* pFunction = Function();
	tNativeCall Call = CallNative(m_Global, "setInterval", A, pFunction, 0);
	CScriptTimer* pTimer = static_cast<CScriptTimer*>(Call.m_pObject);
	pFunction->m_Action = [&](const CArgumentArray&) {
		EXPECT_EQ(m_Table.RemoveTimers(A), 1u);
		EXPECT_EQ(pTimer->GetRefCount(), 1); // the firing step's own
	};
	m_Table.ProcessTimers(0.5);
	EXPECT_EQ(pFunction->GetCallCount(), 1u);
	EXPECT_EQ(m_Table.GetCount(), 0u);
	// Once the firing step ends, the timer goes, and with it its reference to the function.
	EXPECT_EQ(pFunction->GetRefCount(), 1);
}

TEST_F(Timers, ClearingAnOldTimerAgainLeavesTheNextOccupantOfItsSlot)
{
	CRecordingFunction* pFunction = Function();
	CScriptTimer* pOld = Set("setTimeout", A, pFunction, 10);
	EXPECT_EQ(Clear(pOld), "true");
	CScriptTimer* pNew = Set("setTimeout", A, pFunction, 10);
	EXPECT_EQ(pNew->GetSlot(), 0);
	// The old object no longer owns slot 0, so clearing it again fails and leaves the new timer in
	// place.
	EXPECT_EQ(Clear(pOld), "false");
	EXPECT_EQ(m_Table.GetCount(), 1u);
	// clearImmediate also removes a timer made by setTimeout.
	EXPECT_EQ(CallNative(m_Global, "clearImmediate", A, pNew).Result(), "true");
}

} // namespace
