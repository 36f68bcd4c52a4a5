/*
 * Checks the table that binds script functions to named network events. Natives registered in a
 * reflected namespace add and remove handlers for the calling resource. ProcessNetworkEvent reads
 * an event name and an argument array from a stream and calls every matching handler in the order
 * added, optionally passing the sender first. Handlers removed or added during a delivery are
 * tracked until it ends, and function reference counts show when a handler lets go of its
 * function. The tests also pin the byte layout of written events and check that malformed ones
 * call nothing.
 */
#include "../Engine/LogCapture.h"
#include "../Scripting/ScriptingTestHelpers.h"

#include <Multiplayer/NetworkHandlers.h>

#include <Engine/MemoryStream.h>
#include <Engine/UnlimitedStream.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace Talvex3D;
using namespace Talvex3D::Testing;

namespace
{

// The table is built with true, which passes the sender as the first argument. SetUp registers
// addNetworkHandler and removeNetworkHandler into m_Global.
class NetworkHandlers : public testing::Test
{
  protected:
	void SetUp() override
	{
		m_Table.RegisterFunctions(&m_Global);
	}

	// The fixture's vector keeps one reference to each function, so GetRefCount starts at 1 and
	// gains one for each handler holding it.
	CRecordingFunction* Function()
	{
		m_Functions.push_back(Strong<CRecordingFunction>::Adopt(new CRecordingFunction()));
		return m_Functions.back();
	}

	// addNetworkHandler(name, function) as a script of the resource calls it.
	void Add(const char* szName, CFunction* pFunction, CResource* pResource)
	{
		// Add fails the test unless the native succeeds and returns true.
		tNativeCall Call = CallNative(m_Global, "addNetworkHandler", pResource, szName, pFunction);
		ASSERT_TRUE(Call.m_bSucceeded) << Call.m_strError;
		EXPECT_EQ(Call.Result(), "true");
	}

	// Packet 11's payload, as a client sends it, delivered from the sender.
	bool Receive(std::initializer_list<uint8_t> Payload)
	{
		// The payload is copied into a vector that outlives the stream's use within this call.
		std::vector<uint8_t> Bytes(Payload);
		Strong<CMemoryStream> pStream =
		    Strong<CMemoryStream>::Adopt(new CMemoryStream(Bytes.data(), Bytes.size(), true, false));
		return m_Table.ProcessNetworkEvent(m_pSender, pStream, nullptr);
	}

	ReflectedNamespace m_Global{"global"};
	CNetworkHandlers m_Table{true};
	std::vector<Strong<CRecordingFunction>> m_Functions;
	Strong<CBaseObject> m_pSender = Strong<CBaseObject>::Adopt(new CBaseObject());

	CResource* const A = FakeResource(1);
	CResource* const B = FakeResource(2);
};

// "Foo" with the arguments 7 and "hi".
const std::initializer_list<uint8_t> FooSevenHi = {3, 'F', 'o', 'o', 2, 4, 7, 0, 0, 0, 2, 2, 'h', 'i'};

TEST_F(NetworkHandlers, AHandlerReceivesTheSenderAndTheArgumentsWhateverTheNameCase)
{
	CRecordingFunction* pFoo = Function();
	CRecordingFunction* pOther = Function();
	Add("Foo", pFoo, A);
	Add("Bar", pOther, A);

	// Payload trace: name length 3 and "fOo", argument count 2, type 4 with 7 in four bytes, then
	// type 2 with length 2 and "hi". The mixed case still matches "Foo".
	EXPECT_TRUE(Receive({3, 'f', 'O', 'o', 2, 4, 7, 0, 0, 0, 2, 2, 'h', 'i'}));
	ASSERT_EQ(pFoo->GetCallCount(), 1u);
	EXPECT_EQ(pFoo->m_Calls[0].Text(), "object, 7, 'hi'");
	EXPECT_EQ(pFoo->m_Calls[0].m_Objects[0].Get(), m_pSender.Get());
	EXPECT_EQ(pOther->GetCallCount(), 0u);

	// Without the pass-sender flag (a client's table) only the arguments arrive; so does a null
	// sender with it.
	m_Table.SetPassSender(false);
	EXPECT_TRUE(Receive(FooSevenHi));
	EXPECT_EQ(pFoo->m_Calls[1].Text(), "7, 'hi'");
	m_Table.SetPassSender(true);
	m_pSender = nullptr;
	// With a null sender and no argument bytes after the name, the handler gets only the null
	// sender.
	EXPECT_TRUE(Receive({3, 'F', 'O', 'O'}));
	EXPECT_EQ(pFoo->m_Calls[2].Text(), "null");
}

TEST_F(NetworkHandlers, HandlersOfOneNameRunInTheOrderTheyWereAdded)
{
	std::string strOrder;
	CRecordingFunction* pFirst = Function();
	CRecordingFunction* pSecond = Function();
	pFirst->m_Action = [&](const CArgumentArray&) { strOrder += "1"; };
	pSecond->m_Action = [&](const CArgumentArray&) { strOrder += "2"; };
	Add("foo", pFirst, A);
	// Names match regardless of case, so all three handlers run. pFirst runs twice, once for each
	// registration.
	Add("FOO", pSecond, B);
	Add("foo", pFirst, B);

	EXPECT_TRUE(Receive(FooSevenHi));
	EXPECT_EQ(strOrder, "121");
}

TEST_F(NetworkHandlers, RemoveTakesTheCallingResourcesHandlersOfThatName)
{
	CRecordingFunction* pFunction = Function();
	Add("foo", pFunction, A);
	Add("foo", pFunction, B);
	Add("bar", pFunction, A);

	// Removal is by name for the calling resource, regardless of case. The second attempt finds
	// nothing left and returns false. B's foo and A's bar remain.
	EXPECT_EQ(CallNative(m_Global, "removeNetworkHandler", A, "unknown").Result(), "false");
	EXPECT_EQ(CallNative(m_Global, "removeNetworkHandler", A, "FOO").Result(), "true");
	EXPECT_EQ(CallNative(m_Global, "removeNetworkHandler", A, "foo").Result(), "false");
	EXPECT_EQ(m_Table.GetHandlerCount(), 2u);
	EXPECT_TRUE(Receive(FooSevenHi));
	EXPECT_EQ(pFunction->GetCallCount(), 1u) << "B's handler is left";

	// A call without a resource removes every handler of the name.
	Add("foo", pFunction, A);
	// After the re-add there are three handlers. The resource-less removal takes both foo handlers
	// and leaves bar, so the function is held by the fixture and bar alone.
	EXPECT_EQ(CallNative(m_Global, "removeNetworkHandler", nullptr, "foo").Result(), "true");
	EXPECT_EQ(m_Table.GetHandlerCount(), 1u);
	EXPECT_EQ(pFunction->GetRefCount(), 2) << "the removed handlers let go of the function";
}

TEST_F(NetworkHandlers, NativesCheckTheirArguments)
{
	// Native argument positions in the error text are counted from 1.
	tNativeCall Call = CallNative(m_Global, "addNetworkHandler", A, "foo", 5);
	EXPECT_FALSE(Call.m_bSucceeded);
	EXPECT_EQ(Call.m_strError, "Expected Function for argument 2");
	Call = CallNative(m_Global, "removeNetworkHandler", A, 5);
	EXPECT_EQ(Call.m_strError, "Expected string for argument 1");
	EXPECT_EQ(m_Table.GetHandlerCount(), 0u);
}

TEST_F(NetworkHandlers, AHandlerRemovedDuringADeliveryIsSkippedAndDeletedWhenItEnds)
{
	CRecordingFunction* pFirst = Function();
	CRecordingFunction* pSecond = Function();
	Add("foo", pFirst, A);
	Add("foo", pSecond, A);
	int32_t iRefsDuring = 0;
	// The removal runs inside pFirst's own call, while the table is iterating.
	pFirst->m_Action = [&](const CArgumentArray&) {
		// Removes itself and the handler after it.
		EXPECT_EQ(CallNative(m_Global, "removeNetworkHandler", A, "foo").Result(), "true");
		iRefsDuring = pFirst->GetRefCount();
	};

	EXPECT_TRUE(Receive(FooSevenHi));
	EXPECT_EQ(pFirst->GetCallCount(), 1u);
	EXPECT_EQ(pSecond->GetCallCount(), 0u);
	// The removed handler is only marked during the delivery, so it still holds pFirst. pSecond,
	// removed before its turn, is skipped.
	EXPECT_EQ(iRefsDuring, 2) << "the removed handler still holds it during the delivery";
	EXPECT_EQ(pFirst->GetRefCount(), 1) << "deleted once the delivery ended";
	EXPECT_EQ(pSecond->GetRefCount(), 1);
	// The iteration depth returns to 0 once the delivery ends.
	EXPECT_EQ(m_Table.GetIterating(), 0);
}

TEST_F(NetworkHandlers, AResourceStoppingInsideAHandlerLosesItsHandlersAfterTheDelivery)
{
	CRecordingFunction* pStopper = Function();
	CRecordingFunction* pVictim = Function();
	CRecordingFunction* pOther = Function();
	Add("foo", pStopper, B);
	Add("foo", pVictim, A);
	Add("foo", pOther, B);
	Add("bar", pVictim, A);
	// RemoveHandlers(A) reports 2, A's foo and bar. The victim is skipped because it comes after
	// the stopper, while B's later handler still runs.
	pStopper->m_Action = [&](const CArgumentArray&) { EXPECT_EQ(m_Table.RemoveHandlers(A), 2u); };

	EXPECT_TRUE(Receive(FooSevenHi));
	EXPECT_EQ(pVictim->GetCallCount(), 0u);
	EXPECT_EQ(pOther->GetCallCount(), 1u);
	EXPECT_EQ(pVictim->GetRefCount(), 1);
	// Only B's two handlers remain after the delivery.
	EXPECT_EQ(m_Table.GetHandlerCount(), 2u);
}

TEST_F(NetworkHandlers, AHandlerAddedDuringADeliveryWaitsForTheNextOne)
{
	CRecordingFunction* pAdder = Function();
	CRecordingFunction* pLate = Function();
	pAdder->m_Action = [&](const CArgumentArray&) {
		// Only the first call adds pLate, so it is registered exactly once. It is not called in
		// the delivery during which it was added.
		if (pAdder->GetCallCount() == 1)
			Add("foo", pLate, A);
	};
	Add("foo", pAdder, A);

	EXPECT_TRUE(Receive(FooSevenHi));
	EXPECT_EQ(pLate->GetCallCount(), 0u);
	EXPECT_TRUE(Receive(FooSevenHi));
	EXPECT_EQ(pLate->GetCallCount(), 1u);
}

TEST_F(NetworkHandlers, MalformedOrUnboundEventsCallNothing)
{
	CRecordingFunction* pFunction = Function();
	Add("foo", pFunction, A);

	struct tCase
	{
		const char* m_szWhat;
		std::vector<uint8_t> m_Payload;
		const char* m_szLog;
	};
	// Every case returns false. A broken name logs nothing, broken arguments log a read failure,
	// and an unbound name logs that no handler exists.
	const tCase Cases[] = {
	    {"empty", {}, nullptr},
	    {"name shorter than its count", {5, 'f', 'o', 'o'}, nullptr},
	    {"count of six bytes", {0x83, 0x80, 0x80, 0x80, 0x80, 0x00, 'f', 'o', 'o'}, nullptr},
	    {"argument cut short",
	     {3, 'f', 'o', 'o', 1, 4, 7, 0},
	     "Failed to read network arguments for network event foo."},
	    {"unknown value type", {3, 'f', 'o', 'o', 1, 99}, "Failed to read network arguments for network event foo."},
	    {"object value", {3, 'f', 'o', 'o', 1, 7}, "Failed to read network arguments for network event foo."},
	    {"nobody listens", {3, 'b', 'a', 'r', 0}, "Network event bar not bound serverside"},
	};
	for (const tCase& Case : Cases)
	{
		Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(
		    new CMemoryStream(const_cast<uint8_t*>(Case.m_Payload.data()), Case.m_Payload.size(), true, false));
		Testing::CLogCapture Capture;
		EXPECT_FALSE(m_Table.ProcessNetworkEvent(m_pSender, pStream, nullptr)) << Case.m_szWhat;
		std::string strLog = Capture.Take();
		if (Case.m_szLog == nullptr)
			EXPECT_EQ(strLog, "") << Case.m_szWhat;
		else
			EXPECT_NE(strLog.find(Case.m_szLog), std::string::npos) << Case.m_szWhat << ": " << strLog;
	}
	EXPECT_EQ(pFunction->GetCallCount(), 0u);
}

TEST_F(NetworkHandlers, TheWrittenEventIsTheNameThenTheArgumentArray)
{
	CArgumentArray Arguments;
	Fill(Arguments, 7, "hi", true);
	Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
	ASSERT_TRUE(CNetworkHandlers::WriteNetworkEvent(pStream, "Foo", Arguments));
	// Written trace: name length 3 and "Foo", argument count 3, type 4 with 7, type 2 with "hi",
	// then type 1 with byte 1 for true.
	const std::vector<uint8_t> Expected = {3, 'F', 'o', 'o', 3, 4, 7, 0, 0, 0, 2, 2, 'h', 'i', 1, 1};
	EXPECT_EQ(std::vector<uint8_t>(pStream->GetBuffer(), pStream->GetBuffer() + pStream->GetLength()), Expected);

	// A value that cannot travel fails the write.
	CArgumentArray Unsendable;
	// The sender is a plain object, which has no wire form, so the write fails.
	Fill(Unsendable, m_pSender.Get());
	EXPECT_FALSE(CNetworkHandlers::WriteNetworkEvent(pStream, "Foo", Unsendable));
}

TEST_F(NetworkHandlers, TheTableDeletesItsHandlersWhenItGoes)
{
	CRecordingFunction* pFunction = Function();
	{
		// The table takes the handler directly. When it goes out of scope, its reference to the
		// function goes too.
		CNetworkHandlers Table;
		Table.AddHandler(new CScriptNetworkHandler(A, CNetworkHandlers::GetNameHash("foo", 3), pFunction));
		EXPECT_EQ(pFunction->GetRefCount(), 2);
	}
	EXPECT_EQ(pFunction->GetRefCount(), 1);
}

} // namespace
