/*
 * Exercises the event registry CEventHandlers: event types made by native code or by the addEvent
 * native, handlers added or bound per resource, triggering, removal during a firing, and queued
 * events. The fixture registers the natives into a reflected namespace and creates one bindable
 * type, OnElementDestroy, whose first argument is its source, plus one plain type, OnPedSpawn.
 * Failed asserts go into g_Asserts for the length of each test. Handlers are recording functions
 * owned by the fixture, so reference counts show whether the registry still holds them.
 */
#include "../Engine/LogCapture.h"
#include "ScriptingTestHelpers.h"

#include <Scripting/EventHandlers.h>

#include <Engine/Assert.h>

#include <gtest/gtest.h>

using namespace Talvex3D;
using namespace Talvex3D::EventHandlers;
using namespace Talvex3D::Testing;

namespace
{

// Global because the assert reporter is a plain function pointer with no context; SetUp clears it
// for each test.
std::vector<std::string> g_Asserts;

// Keeps only the expression text; the other arguments are ignored.
void RecordAssert(const char* szExpression, const char*, const char*, int)
{
	g_Asserts.push_back(szExpression);
}

class Events : public testing::Test
{
  protected:
	void SetUp() override
	{
		m_Registry.RegisterFunctions(&m_Global);
		// The fourth argument marks the type bindable, which bindEventHandler requires. Source
		// index 0 makes the first trigger argument the source that bound handlers are matched
		// against.
		m_pBindable =
		    m_Registry.CreateEventType("OnElementDestroy", "Called when an element is about to be destroyed", 1, true);
		m_pBindable->SetSourceIndex(0);
		m_pPlain = m_Registry.CreateEventType("OnPedSpawn", "Called when a ped is spawned.", 1, false);
		g_Asserts.clear();
		// SetAssertReporter returns the reporter it replaces; TearDown puts it back so later tests
		// report asserts as before.
		m_pfnPreviousAssert = SetAssertReporter(RecordAssert);
	}
	void TearDown() override
	{
		SetAssertReporter(m_pfnPreviousAssert);
	}

	// A script function, owned by the fixture.
	CRecordingFunction* Function()
	{
		// The fixture's strong reference lets GetRefCount show how many handlers still hold the
		// function.
		m_Functions.push_back(Strong<CRecordingFunction>::Adopt(new CRecordingFunction()));
		return m_Functions.back();
	}
	CBaseObject* Object()
	{
		// Kept alive by the fixture until teardown, so objects made in one test keep distinct
		// addresses.
		m_Objects.push_back(Strong<CBaseObject>::Adopt(new CBaseObject()));
		return m_Objects.back();
	}

	// Builds the arguments from the values with Fill and returns Trigger's result, which the tests
	// read as whether any handler ran.
	template <typename... T> bool Fire(CEventType* pType, T&&... Values)
	{
		CArgumentArray Arguments;
		Fill(Arguments, std::forward<T>(Values)...);
		return pType->Trigger(Arguments);
	}

	ReflectedNamespace m_Global{"global"};
	CEventHandlers m_Registry{nullptr};
	CEventType* m_pBindable;
	CEventType* m_pPlain;
	std::vector<Strong<CRecordingFunction>> m_Functions;
	std::vector<Strong<CBaseObject>> m_Objects;
	AssertReporter m_pfnPreviousAssert = nullptr;

	CResource* const A = FakeResource(1);
	CResource* const B = FakeResource(2);
};

TEST_F(Events, NamesIgnoreLetterCaseAndAreCreatedOnce)
{
	// Duplicate names are refused regardless of letter case, and the first spelling is kept; a
	// null description reads back as "", and the source index is -1 when none was set.
	CEventType* pType = m_Registry.CreateEventType("OnPlayerJoin", nullptr, 1, false);
	ASSERT_NE(pType, nullptr);
	EXPECT_EQ(m_Registry.CreateEventType("onplayerjoin", "other", 3, true), nullptr);
	EXPECT_EQ(m_Registry.CreateEventType("OnPlayerJoin", nullptr, 1, false), nullptr);
	EXPECT_EQ(m_Registry.GetEventType("ONPLAYERJOIN"), pType);
	EXPECT_STREQ(pType->GetName(), "OnPlayerJoin");
	EXPECT_STREQ(pType->GetDescription(), "");
	// The standard CRC-32 of the lower-case name.
	EXPECT_EQ(pType->GetHash(), 0xD8106050u);
	EXPECT_EQ(pType->GetSourceIndex(), -1);
	EXPECT_EQ(m_Registry.GetEventType("OnPlayerQuit"), nullptr);
}

TEST_F(Events, AddEventCreatesCancellableScriptTypesAndLeavesExistingOnesAlone)
{
	// addEvent on a type that already exists returns true but changes nothing: the 5 is ignored
	// and the native settings stay, including OnPedSpawn not being cancellable.
	EXPECT_EQ(CallNative(m_Global, "addEvent", A, "OnElementDestroy", 5).Result(), "true");
	EXPECT_EQ(m_pBindable->GetRequiredArguments(), 1);
	EXPECT_EQ(m_pBindable->GetSourceIndex(), 0);
	EXPECT_EQ(CallNative(m_Global, "addEvent", A, "OnPedSpawn").Result(), "true");
	EXPECT_FALSE(m_pPlain->CanPreventDefault());

	// A new script type accepts any number of arguments (-1), is cancellable and has no source.
	EXPECT_EQ(CallNative(m_Global, "addEvent", A, "OnRaceFinish").Result(), "true");
	CEventType* pScriptType = m_Registry.GetEventType("onracefinish");
	ASSERT_NE(pScriptType, nullptr);
	EXPECT_EQ(pScriptType->GetRequiredArguments(), -1);
	EXPECT_TRUE(pScriptType->CanPreventDefault());
	EXPECT_EQ(pScriptType->GetSourceIndex(), -1);

	CallNative(m_Global, "addEvent", A, "OnLap", 2);
	EXPECT_EQ(m_Registry.GetEventType("OnLap")->GetRequiredArguments(), 2);
	// A non-string name makes the call itself fail.
	EXPECT_FALSE(CallNative(m_Global, "addEvent", A, 5).m_bSucceeded);
}

TEST_F(Events, BoundHandlersRunOnlyForTheirSource)
{
	CBaseObject* pElementA = Object();
	CBaseObject* pElementB = Object();
	CRecordingFunction* pBound = Function();
	CRecordingFunction* pUnbound = Function();
	// pBound runs only when the source argument is pElementA, while pUnbound runs every time; the
	// firings with A, B and null give 1 and 3 calls.
	EXPECT_EQ(CallNative(m_Global, "bindEventHandler", A, "OnElementDestroy", pElementA, pBound).Result(), "true");
	EXPECT_EQ(CallNative(m_Global, "addEventHandler", A, "OnElementDestroy", pUnbound).Result(), "true");

	EXPECT_TRUE(Fire(m_pBindable, pElementA));
	EXPECT_TRUE(Fire(m_pBindable, pElementB));
	EXPECT_TRUE(Fire(m_pBindable, nullptr));
	EXPECT_EQ(pBound->GetCallCount(), 1u);
	EXPECT_EQ(pUnbound->GetCallCount(), 3u);

	// A source argument that is no object is reported and counts as no source.
	EXPECT_TRUE(Fire(m_pBindable, 7));
	EXPECT_EQ(pBound->GetCallCount(), 1u);
	EXPECT_EQ(pUnbound->GetCallCount(), 4u);
	EXPECT_EQ(g_Asserts, std::vector<std::string>{"pSourceArgument->IsObject()"});
}

TEST_F(Events, HandlersReceiveTheEventThenTheArguments)
{
	CRecordingFunction* pHandler = Function();
	CallNative(m_Global, "addEventHandler", A, "OnPedSpawn", pHandler);
	CBaseObject* pPed = Object();
	// Handlers receive the event object first, then the trigger arguments unchanged, so pPed is
	// the second object.
	EXPECT_TRUE(Fire(m_pPlain, pPed, "text", 2.5));
	ASSERT_EQ(pHandler->GetCallCount(), 1u);
	EXPECT_EQ(pHandler->m_Calls[0].Text(), "object, object, 'text', 2.5");
	CBaseObject* pEvent = pHandler->m_Calls[0].m_Objects[0];
	EXPECT_EQ(pHandler->m_Calls[0].m_Objects[1], pPed);
	EXPECT_EQ(pEvent->GetReflectedClass(), m_Registry.GetEventClass());
	EXPECT_STREQ(pEvent->GetReflectedClass()->GetName(), "Event");
	EXPECT_STREQ(m_Registry.GetCancellableEventClass()->GetName(), "CancellableEvent");
	// CancellableEvent derives from Event.
	EXPECT_EQ(m_Registry.GetCancellableEventClass()->GetParent(), m_Registry.GetEventClass());
}

TEST_F(Events, TriggerReportsWhetherAHandlerRan)
{
	// Trigger returns false with no handler at all, and also when the only handler is bound to
	// another object.
	EXPECT_FALSE(Fire(m_pPlain, Object()));
	CRecordingFunction* pBound = Function();
	CallNative(m_Global, "bindEventHandler", A, "OnElementDestroy", Object(), pBound);
	EXPECT_FALSE(Fire(m_pBindable, Object()));
}

TEST_F(Events, TriggerEventPassesTheArgumentsAfterTheSourceAndReportsPreventDefault)
{
	CallNative(m_Global, "addEvent", A, "x");
	CRecordingFunction* pHandler = Function();
	CallNative(m_Global, "addEventHandler", B, "x", pHandler);

	// triggerEvent takes the source after the name (null here) and hands handlers the event object
	// plus the arguments after the source. The type made by addEvent is cancellable, and the
	// result false says no handler prevented the default.
	tNativeCall Call = CallNative(m_Global, "triggerEvent", A, "x", nullptr, 1, 2);
	EXPECT_TRUE(Call.m_bSucceeded);
	EXPECT_EQ(Call.Result(), "false");
	ASSERT_EQ(pHandler->GetCallCount(), 1u);
	EXPECT_EQ(pHandler->m_Calls[0].Text(), "object, 1, 2");
	EXPECT_STREQ(pHandler->m_Calls[0].m_Objects[0]->GetReflectedClass()->GetName(), "CancellableEvent");

	pHandler->m_Action = [this](const CArgumentArray& Arguments) {
		CBaseObject* pEvent = Arguments[0]->ToObject();
		EXPECT_EQ(CallMethod(m_Registry.GetCancellableEventClass(), "isDefaultPrevented", pEvent).Result(), "false");
		EXPECT_TRUE(CallMethod(m_Registry.GetCancellableEventClass(), "preventDefault", pEvent).m_bSucceeded);
		EXPECT_EQ(CallMethod(m_Registry.GetCancellableEventClass(), "isDefaultPrevented", pEvent).Result(), "true");
	};
	// With an object as source and nothing after it, the handler gets only the event object; the
	// result is true because the handler called preventDefault.
	EXPECT_EQ(CallNative(m_Global, "triggerEvent", A, "x", Object()).Result(), "true");
	EXPECT_EQ(pHandler->m_Calls[1].Text(), "object");
}

TEST_F(Events, PreventDefaultNeedsACancellableEvent)
{
	// A CEvent of a plain type is no CancellableEvent, so the method refuses it as 'this'; the
	// test releases its own reference afterwards.
	CEvent* pEvent = new CEvent(m_pPlain);
	tNativeCall Call = CallMethod(m_Registry.GetCancellableEventClass(), "preventDefault", pEvent);
	EXPECT_FALSE(Call.m_bSucceeded);
	EXPECT_EQ(Call.m_strError, "CancellableEvent expected for 'this'");
	pEvent->Release();
}

TEST_F(Events, CancellableTriggerOfAPlainTypeWarnsOnceAndStillRuns)
{
	CRecordingFunction* pFirst = Function();
	CRecordingFunction* pSecond = Function();
	CallNative(m_Global, "addEventHandler", A, "OnPedSpawn", pFirst);
	CallNative(m_Global, "addEventHandler", A, "OnPedSpawn", pSecond);
	CArgumentArray Arguments;
	Fill(Arguments, Object());
	// Starts true, so the test can see Trigger write false back.
	bool bPrevented = true;
	Testing::CLogCapture Capture;
	EXPECT_TRUE(m_pPlain->Trigger(Arguments, bPrevented));
	std::string strLog = Capture.Take();
	EXPECT_FALSE(bPrevented);
	EXPECT_EQ(pFirst->GetCallCount(), 1u);
	EXPECT_EQ(pSecond->GetCallCount(), 1u);
	const std::string strWarning = "Trigger: Event 'OnPedSpawn' used with 'preventDefault' but not registered that way";
	size_t iFirst = strLog.find(strWarning);
	EXPECT_NE(iFirst, std::string::npos) << strLog;
	// The warning appears once for the trigger, although two handlers run.
	EXPECT_EQ(strLog.find(strWarning, iFirst + 1), std::string::npos) << strLog;
}

TEST_F(Events, TooFewArgumentsWarnAndStillRun)
{
	CEventType* pType = m_Registry.CreateEventType("OnPlayerQuit", nullptr, 2, false);
	CRecordingFunction* pHandler = Function();
	CallNative(m_Global, "addEventHandler", A, "OnPlayerQuit", pHandler);
	Testing::CLogCapture Capture;
	Fire(pType, Object());
	std::string strLog = Capture.Take();
	// Too few arguments only warn; the handler still runs with what it got.
	EXPECT_NE(strLog.find("TriggerWithEvent: Event 'OnPlayerQuit' triggered with 1 arguments but requires 2 arguments"),
	          std::string::npos)
	    << strLog;
	EXPECT_EQ(pHandler->GetCallCount(), 1u);
}

TEST_F(Events, NativeMisuse)
{
	CRecordingFunction* pHandler = Function();
	Testing::CLogCapture Capture;
	// An unknown event in addEventHandler is no call error: the native returns false and logs a
	// message.
	tNativeCall Add = CallNative(m_Global, "addEventHandler", A, "OnNothing", pHandler);
	std::string strLog = Capture.Take();
	EXPECT_TRUE(Add.m_bSucceeded);
	EXPECT_EQ(Add.Result(), "false");
	EXPECT_NE(strLog.find("AddEventHandler: Event 'OnNothing' doesn't exist"), std::string::npos) << strLog;

	// These misuses fail the native call itself; the argument numbers in the messages count the
	// event name as argument 1.
	struct tCase
	{
		tNativeCall m_Call;
		std::string m_strError;
	} Cases[] = {
	    {CallNative(m_Global, "bindEventHandler", A, "OnNothing", Object(), pHandler),
	     "Event 'OnNothing' doesn't exist"},
	    {CallNative(m_Global, "bindEventHandler", A, "OnPedSpawn", Object(), pHandler),
	     "Event 'OnPedSpawn' is not bindable"},
	    {CallNative(m_Global, "bindEventHandler", A, "OnElementDestroy", nullptr, pHandler),
	     "Expected Instance for argument 2"},
	    {CallNative(m_Global, "triggerEvent", A, "OnNothing", nullptr), "Event 'OnNothing' doesn't exist"},
	    {CallNative(m_Global, "triggerEvent", A, "OnPedSpawn", "ped"), "Expected Instance for argument 2"},
	    {CallNative(m_Global, "addEventHandler", A, "OnPedSpawn", 3), "Expected Function for argument 2"},
	};
	for (const tCase& Case : Cases)
	{
		EXPECT_FALSE(Case.m_Call.m_bSucceeded) << Case.m_strError;
		EXPECT_EQ(Case.m_Call.m_strError, Case.m_strError);
	}
	// Remove and unbind on an unknown event or a null object just return false.
	EXPECT_EQ(CallNative(m_Global, "removeEventHandler", A, "OnNothing").Result(), "false");
	EXPECT_EQ(CallNative(m_Global, "unbindEventHandler", A, "OnNothing", Object()).Result(), "false");
	EXPECT_EQ(CallNative(m_Global, "unbindEventHandler", A, "OnElementDestroy", nullptr).Result(), "false");
	EXPECT_EQ(m_pPlain->GetHandlerCount(), 0u);
}

TEST_F(Events, RemovalTakesOnlyTheCallersHandlers)
{
	CBaseObject* pElement = Object();
	CRecordingFunction* pHandler = Function();
	// Four handlers share one function: A's unbound and bound ones, then B's bound and unbound
	// ones, both bindings on pElement.
	CallNative(m_Global, "addEventHandler", A, "OnElementDestroy", pHandler);
	CallNative(m_Global, "bindEventHandler", A, "OnElementDestroy", pElement, pHandler);
	CallNative(m_Global, "bindEventHandler", B, "OnElementDestroy", pElement, pHandler);
	CallNative(m_Global, "addEventHandler", B, "OnElementDestroy", pHandler);

	EXPECT_EQ(CallNative(m_Global, "unbindEventHandler", A, "OnElementDestroy", Object()).Result(), "false");
	// Unbinding from another object matches nothing; with pElement it takes only A's bound
	// handler, and the name matches in any letter case.
	EXPECT_EQ(CallNative(m_Global, "unbindEventHandler", A, "onelementdestroy", pElement).Result(), "true");
	EXPECT_EQ(m_pBindable->GetHandlerCount(), 3u);
	// removeEventHandler takes all of B's handlers on the type, the bound one included, leaving
	// A's unbound one; a second call finds none.
	EXPECT_EQ(CallNative(m_Global, "removeEventHandler", B, "OnElementDestroy").Result(), "true");
	EXPECT_EQ(m_pBindable->GetHandlerCount(), 1u);
	EXPECT_EQ(CallNative(m_Global, "removeEventHandler", B, "OnElementDestroy").Result(), "false");
	Fire(m_pBindable, pElement);
	// Only A's unbound handler is left to run.
	EXPECT_EQ(pHandler->GetCallCount(), 1u);
}

TEST_F(Events, StoppingAndDestroyingAResourceRemovesItsHandlers)
{
	CEventType* pOther = m_Registry.CreateEventType("OnPlayerJoin", nullptr, 1, false);
	CRecordingFunction* pHandler = Function();
	// A resource object stands as the source of the resource's own events.
	CBaseObject* pResourceObject = Object();
	// A has one handler on each type; B has one unbound on OnPlayerJoin and one bound to
	// pResourceObject.
	CallNative(m_Global, "addEventHandler", A, "OnElementDestroy", pHandler);
	CallNative(m_Global, "addEventHandler", A, "OnPlayerJoin", pHandler);
	CallNative(m_Global, "addEventHandler", B, "OnPlayerJoin", pHandler);
	CallNative(m_Global, "bindEventHandler", B, "OnElementDestroy", pResourceObject, pHandler);

	// RemoveHandlers(A) counts across all types, one handler on each.
	EXPECT_EQ(m_Registry.RemoveHandlers(A), 2u);
	EXPECT_EQ(m_pBindable->GetHandlerCount(), 1u);
	EXPECT_EQ(pOther->GetHandlerCount(), 1u);
	// Removing by source takes only handlers bound to that object, whatever their resource; a null
	// source matches none.
	EXPECT_EQ(m_Registry.RemoveHandlersWithSource(pResourceObject), 1u);
	EXPECT_EQ(m_Registry.RemoveHandlersWithSource(nullptr), 0u);
	EXPECT_EQ(m_pBindable->GetHandlerCount(), 0u);
	EXPECT_EQ(pOther->GetHandlerCount(), 1u);
}

TEST_F(Events, AHandlerWhoseSourceDiedNeverRunsAgain)
{
	CRecordingFunction* pBound = Function();
	CBaseObject* pElement = new CBaseObject();
	// The bound object is released right after binding, so it is dead before the firings.
	CallNative(m_Global, "bindEventHandler", A, "OnElementDestroy", pElement, pBound);
	pElement->Release();
	// Neither a null source nor a new object, which may reuse the freed address, wakes the
	// handler.
	Fire(m_pBindable, nullptr);
	Fire(m_pBindable, Object());
	EXPECT_EQ(pBound->GetCallCount(), 0u);
}

TEST_F(Events, HandlersAddedDuringAFiringWaitForTheNext)
{
	CRecordingFunction* pLate = Function();
	CRecordingFunction* pAdder = Function();
	// The handler added while the type fires is not called in that firing, only in the next one.
	pAdder->m_Action = [&](const CArgumentArray&) { CallNative(m_Global, "addEventHandler", A, "OnPedSpawn", pLate); };
	CallNative(m_Global, "addEventHandler", A, "OnPedSpawn", pAdder);
	Fire(m_pPlain, Object());
	EXPECT_EQ(pLate->GetCallCount(), 0u);
	Fire(m_pPlain, Object());
	EXPECT_EQ(pLate->GetCallCount(), 1u);
}

TEST_F(Events, HandlersRemovedDuringAFiringAreSkippedAndDeletedAfterIt)
{
	CRecordingFunction* pRemover = Function();
	CRecordingFunction* pSameResource = Function();
	CRecordingFunction* pOtherResource = Function();
	// Handlers run in registration order. The remover runs first and takes both of A's handlers,
	// so pSameResource is removed before its turn.
	pRemover->m_Action = [&](const CArgumentArray&) {
		EXPECT_EQ(CallNative(m_Global, "removeEventHandler", A, "OnPedSpawn").Result(), "true");
		// Removed handlers are gone for callers at once, though the walk still holds them.
		EXPECT_EQ(m_pPlain->GetHandlerCount(), 1u);
		EXPECT_EQ(CallNative(m_Global, "removeEventHandler", A, "OnPedSpawn").Result(), "false");
	};
	CallNative(m_Global, "addEventHandler", A, "OnPedSpawn", pRemover);
	CallNative(m_Global, "addEventHandler", A, "OnPedSpawn", pSameResource);
	CallNative(m_Global, "addEventHandler", B, "OnPedSpawn", pOtherResource);

	// The other resource's handler still runs, while the removed one is skipped.
	Fire(m_pPlain, Object());
	EXPECT_EQ(pRemover->GetCallCount(), 1u);
	EXPECT_EQ(pSameResource->GetCallCount(), 0u);
	EXPECT_EQ(pOtherResource->GetCallCount(), 1u);
	EXPECT_EQ(m_pPlain->GetHandlerCount(), 1u);
	// The functions of the removed handlers are released once the walk is over.
	EXPECT_EQ(pRemover->GetRefCount(), 1);
	EXPECT_EQ(pSameResource->GetRefCount(), 1);
}

TEST_F(Events, RemovalInsideANestedFiringWaitsForTheOutermost)
{
	CRecordingFunction* pOuter = Function();
	CRecordingFunction* pVictim = Function();
	int iDepth = 0;
	// The first call fires the type again. The inner call, at depth 1, removes B's handler before
	// pVictim's turn in the inner walk.
	pOuter->m_Action = [&](const CArgumentArray&) {
		if (iDepth++ > 0)
		{
			m_Registry.RemoveHandlers(B);
			return;
		}
		Fire(m_pPlain, Object());
		// The inner firing ended, the outer still walks: the removed handler is only marked.
		EXPECT_EQ(pVictim->GetRefCount(), 2);
	};
	CallNative(m_Global, "addEventHandler", A, "OnPedSpawn", pOuter);
	CallNative(m_Global, "addEventHandler", B, "OnPedSpawn", pVictim);
	// pOuter runs in both walks and pVictim in none; once the outermost walk ends, only the
	// fixture holds pVictim.
	Fire(m_pPlain, Object());
	EXPECT_EQ(pOuter->GetCallCount(), 2u);
	EXPECT_EQ(pVictim->GetCallCount(), 0u);
	EXPECT_EQ(pVictim->GetRefCount(), 1);
}

TEST_F(Events, AHandlerThatRemovesItselfKeepsItsFunctionUntilItReturns)
{
	// The handler holds the only reference to its function.
	static bool s_bDestroyed;
	// Static because the local class's destructor cannot capture locals.
	static bool s_bDestroyedDuringCall;
	s_bDestroyed = false;
	class CSelfRemoving : public CRecordingFunction
	{
	  public:
		~CSelfRemoving() override
		{
			s_bDestroyed = true;
		}
	};
	CSelfRemoving* pFunction = new CSelfRemoving();
	// Removes its own handler mid-call and records whether the function was destroyed by then.
	pFunction->m_Action = [this](const CArgumentArray&) {
		m_Registry.RemoveHandlers(A);
		s_bDestroyedDuringCall = s_bDestroyed;
	};
	CallNative(m_Global, "addEventHandler", A, "OnPedSpawn", static_cast<CFunction*>(pFunction));
	// After this Release the handler holds the only reference to the function.
	pFunction->Release();
	Fire(m_pPlain, Object());
	EXPECT_FALSE(s_bDestroyedDuringCall);
	EXPECT_TRUE(s_bDestroyed);
}

TEST_F(Events, QueuedEventsFireAtTheNextDrain)
{
	CRecordingFunction* pOfA = Function();
	CRecordingFunction* pOfB = Function();
	CallNative(m_Global, "addEventHandler", A, "OnPedSpawn", pOfA);
	CallNative(m_Global, "addEventHandler", B, "OnPedSpawn", pOfB);

	// Each queued event gets a new argument array holding a tag string, and the test keeps no
	// pointer to it. pTarget limits delivery to that resource's handlers, while null reaches all.
	auto Queue = [&](const char* szTag, CResource* pTarget, bool bKeep) {
		CArgumentArray* pArguments = new CArgumentArray();
		pArguments->AddString(szTag);
		m_Registry.QueueEvent(m_pPlain, pArguments, pTarget, bKeep);
	};
	Queue("all", nullptr, false);
	Queue("only B", B, false);
	Queue("kept", nullptr, true);
	// Queued by a handler during the drain: waits for the next one.
	pOfB->m_Action = [&](const CArgumentArray& Arguments) {
		// Arguments[1] is the tag, since index 0 is the event object.
		if (strcmp(Arguments[1]->ToString(), "only B") == 0)
			Queue("from handler", nullptr, false);
	};
	EXPECT_EQ(pOfA->GetCallCount(), 0u);

	// First drain: "all" reaches both handlers and "only B" reaches B alone. "kept" stays queued,
	// together with "from handler", which B's handler queued during the drain, so two remain.
	m_Registry.ProcessQueuedEvents();
	ASSERT_EQ(pOfA->GetCallCount(), 1u);
	EXPECT_EQ(pOfA->m_Calls[0].Text(), "object, 'all'");
	ASSERT_EQ(pOfB->GetCallCount(), 2u);
	EXPECT_EQ(pOfB->m_Calls[1].Text(), "object, 'only B'");
	EXPECT_EQ(m_Registry.GetQueuedEventCount(), 2u);

	// The second drain delivers "kept" and then "from handler", in queue order, and empties the
	// queue.
	m_Registry.ProcessQueuedEvents();
	ASSERT_EQ(pOfA->GetCallCount(), 3u);
	EXPECT_EQ(pOfA->m_Calls[1].Text(), "object, 'kept'");
	EXPECT_EQ(pOfA->m_Calls[2].Text(), "object, 'from handler'");
	EXPECT_EQ(m_Registry.GetQueuedEventCount(), 0u);
}

} // namespace
