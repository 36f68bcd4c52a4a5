/*
 * Unit tests for CKeyBinds driven directly. Its natives are registered into a private global
 * namespace and called through CallNative with fake resources as callers. The bound functions are
 * CRecordingFunctions that count and record their calls and can run an action when called. The
 * tests cover key-state and repeat matching, the KeyEvent's members, the client argument,
 * unbinding and binding while a report is being walked, nested reports, argument errors, and the
 * order and values of the registered key defines.
 */
#include "ScriptingTestHelpers.h"

#include <Scripting/KeyBinds.h>
#include <Scripting/KeyEvent.h>

#include <Engine/DefineHandlers.h>

#include <gtest/gtest.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;

namespace
{

constexpr uint32_t KeyA = 97;          // SDLK_a
constexpr uint32_t KeyF1 = 0x4000003A; // SDLK_F1

class KeyBinds : public testing::Test
{
  protected:
	void SetUp() override
	{
		// Registering here is what makes bindKey, unbindKey and unbindAllKeys reachable through
		// Call.
		m_Binds.RegisterFunctions(&m_Global);
	}

	CRecordingFunction* Function()
	{
		// The vector keeps one reference to every function for the whole test. That is the single
		// reference the refcount checks expect once the binds have let theirs go.
		m_Functions.push_back(Strong<CRecordingFunction>::Adopt(new CRecordingFunction()));
		return m_Functions.back();
	}

	template <typename... T> tNativeCall Call(const char* szNative, CResource* pResource, T&&... Values)
	{
		return CallNative(m_Global, szNative, pResource, std::forward<T>(Values)...);
	}

	void Bind(CResource* pResource, uint32_t uiKey, int iState, CFunction* pFunction, bool bRepeat = false)
	{
		// The key is passed as a double, so bindKey takes a whole-number double as an integer
		// argument.
		tNativeCall Result = Call("bindKey", pResource, static_cast<double>(uiKey), iState, pFunction, bRepeat);
		ASSERT_TRUE(Result.m_bSucceeded) << Result.m_strError;
		EXPECT_EQ(Result.Result(), "true");
	}

	void Press(uint32_t uiKey, bool bDown, uint32_t uiRepeat = 0, CBaseObject* pClient = nullptr)
	{
		// Scan code 4 and modifier 0 are fixed for every press.
		m_Binds.ProcessKeyReport(pClient, bDown, 4, uiKey, 0, uiRepeat);
	}

	// A property of the class read with 'this', as the bindings read it.
	std::string Property(ReflectedClass* pClass, const char* szName, CBaseObject* pThis)
	{
		// Runs the getter as a binding would: with empty arguments and the object as 'this'. It
		// returns "missing" for an unknown name and the error text when the getter fails.
		const ReflectedProperty* pProperty = pClass->GetProperty(szName);
		if (pProperty == nullptr)
			return "missing";
		CNativeState State;
		CArgumentArray Arguments;
		State.m_pArguments = &Arguments;
		State.SetThis(pThis);
		if (!pProperty->m_Getter.Call(&State, 0, pProperty->m_pUser))
			return GetError();
		return Describe(State.m_RVal.Get(0));
	}

	ReflectedNamespace m_Global{"global"};
	CKeyBinds m_Binds{nullptr};
	std::vector<Strong<CRecordingFunction>> m_Functions;

	// Two distinct fake resources act as bind owners and native callers.
	CResource* const A = FakeResource(1);
	CResource* const B = FakeResource(2);
};

TEST_F(KeyBinds, StatesChooseBetweenPressAndReleaseAndRepeatsNeedTheirFlag)
{
	CRecordingFunction* pUp = Function();
	CRecordingFunction* pDown = Function();
	CRecordingFunction* pBoth = Function();
	CRecordingFunction* pRepeating = Function();
	// States 0, 1 and 2 are up, down and both. Trace: the first press runs down, both and
	// repeating. The repeat-2 press runs only repeating, as the only bind with the flag. The
	// release runs up and both. F1 runs nothing. That gives 1, 1, 2 and 2 calls.
	Bind(A, KeyA, 0, pUp);
	Bind(A, KeyA, 1, pDown);
	Bind(A, KeyA, 2, pBoth);
	Bind(A, KeyA, 1, pRepeating, true);

	Press(KeyA, true);
	Press(KeyA, true, 2);
	Press(KeyA, false);
	Press(KeyF1, true);

	EXPECT_EQ(pUp->GetCallCount(), 1u);
	EXPECT_EQ(pDown->GetCallCount(), 1u);
	EXPECT_EQ(pBoth->GetCallCount(), 2u);
	EXPECT_EQ(pRepeating->GetCallCount(), 2u);
}

TEST_F(KeyBinds, TheEventCarriesTheReportAndTheClientComesOnlyWhenPassed)
{
	CRecordingFunction* pFunction = Function();
	std::vector<std::string> Seen;
	pFunction->m_Action = [&](const CArgumentArray& Arguments) {
		CBaseObject* pEvent = Arguments[0]->ToObject();
		ReflectedClass* pClass = m_Binds.GetKeyEventClass();
		std::string strSeen;
		for (const char* szName : {"keyCode", "scanCode", "mod", "repeat", "down"})
			strSeen += std::string(szName) + "=" + Property(pClass, szName, pEvent) + " ";
		EXPECT_EQ(CallMethod(pClass, "isDefaultPrevented", pEvent).Result(), "false");
		EXPECT_TRUE(CallMethod(pClass, "preventDefault", pEvent).m_bSucceeded);
		EXPECT_EQ(CallMethod(pClass, "isDefaultPrevented", pEvent).Result(), "true");
		Seen.push_back(strSeen);
	};
	// The key 0xFFFFFFF0 reads back as 4294967280, so it is not turned negative. Mod 0x3003 reads
	// back as 12291.
	Bind(A, 0xFFFFFFF0u, 2, pFunction, true);

	// The test drops its reference after the reports. The recording still holds one, which is what
	// the pointer comparison below relies on.
	CBaseObject* pClient = new CBaseObject();
	m_Binds.ProcessKeyReport(pClient, true, 30, 0xFFFFFFF0u, 0x3003, 5);
	m_Binds.SetPassClient(true);
	// With the client passed, each call gets two arguments. A null client still fills the second
	// slot with null rather than leaving it out.
	m_Binds.ProcessKeyReport(pClient, false, 31, 0xFFFFFFF0u, 0, 0);
	m_Binds.ProcessKeyReport(nullptr, false, 31, 0xFFFFFFF0u, 0, 0);
	pClient->Release();

	ASSERT_EQ(pFunction->GetCallCount(), 3u);
	EXPECT_EQ(pFunction->m_Calls[0].Text(), "object");
	EXPECT_EQ(pFunction->m_Calls[1].Text(), "object, object");
	EXPECT_EQ(pFunction->m_Calls[1].m_Objects[1].Get(), pClient);
	EXPECT_EQ(pFunction->m_Calls[2].Text(), "object, null");
	EXPECT_EQ(Seen[0], "keyCode=4294967280 scanCode=30 mod=12291 repeat=5 down=true ");
	EXPECT_EQ(Seen[1], "keyCode=4294967280 scanCode=31 mod=0 repeat=0 down=false ");
	EXPECT_STREQ(pFunction->m_Calls[0].m_Objects[0]->GetReflectedClass()->GetName(), "KeyEvent");
	// The event is released after the walk; only the recording still holds it.
	EXPECT_EQ(pFunction->m_Calls[0].m_Objects[0]->GetRefCount(), 1);
}

TEST_F(KeyBinds, UnbindingDuringTheWalkSkipsTheRestOfThatBindAndPurgesAtTheEnd)
{
	CRecordingFunction* pFunction = Function();
	pFunction->m_Action = [&](const CArgumentArray&) {
		// The first call removes both of A's binds for KeyA. A's second bind is therefore skipped
		// in this same walk, while B's bind still runs.
		EXPECT_EQ(Call("unbindKey", A, static_cast<int>(KeyA)).Result(), "true");
	};
	CRecordingFunction* pOther = Function();
	Bind(A, KeyA, 1, pFunction);
	Bind(A, KeyA, 1, pFunction);
	Bind(B, KeyA, 1, pOther);

	Press(KeyA, true);
	EXPECT_EQ(pFunction->GetCallCount(), 1u);
	EXPECT_EQ(pOther->GetCallCount(), 1u);
	// After the purge only B's bind is left.
	EXPECT_EQ(m_Binds.GetBindCount(), 1u);
	// The purged binds released their function.
	EXPECT_EQ(pFunction->GetRefCount(), 1);

	Press(KeyA, true);
	EXPECT_EQ(pFunction->GetCallCount(), 1u);
	EXPECT_EQ(pOther->GetCallCount(), 2u);
	EXPECT_EQ(Call("unbindKey", A, static_cast<int>(KeyA)).Result(), "false");
}

TEST_F(KeyBinds, UnbindKeyTakesOnlyTheCallersBindsUnlessThereIsNoCaller)
{
	CRecordingFunction* pFunction = Function();
	Bind(A, KeyA, 2, pFunction);
	Bind(B, KeyA, 2, pFunction);
	Bind(B, KeyF1, 2, pFunction);

	// A caller removes only its own binds for the key, so B's KeyA bind still fires once.
	EXPECT_EQ(Call("unbindKey", A, static_cast<int>(KeyA)).Result(), "true");
	Press(KeyA, true);
	EXPECT_EQ(pFunction->GetCallCount(), 1u);

	Bind(A, KeyA, 2, pFunction);
	// With no caller, every bind of KeyA goes, A's and B's. That leaves only B's F1 bind.
	EXPECT_EQ(Call("unbindKey", nullptr, static_cast<int>(KeyA)).Result(), "true");
	Press(KeyA, true);
	EXPECT_EQ(pFunction->GetCallCount(), 1u);
	EXPECT_EQ(m_Binds.GetBindCount(), 1u);
}

TEST_F(KeyBinds, BindsAddedDuringTheWalkWaitForTheNextReport)
{
	CRecordingFunction* pLate = Function();
	CRecordingFunction* pFunction = Function();
	// Each call adds another pLate bind. The one added during the first press is called only on
	// the second press, and the one added then waits in turn.
	pFunction->m_Action = [&](const CArgumentArray&) { Bind(A, KeyA, 1, pLate); };
	Bind(A, KeyA, 1, pFunction);

	Press(KeyA, true);
	EXPECT_EQ(pLate->GetCallCount(), 0u);
	Press(KeyA, true);
	EXPECT_EQ(pLate->GetCallCount(), 1u);
}

TEST_F(KeyBinds, NestedReportsPurgeOnlyWhenTheOutermostEnds)
{
	CRecordingFunction* pInner = Function();
	CRecordingFunction* pOuter = Function();
	CRecordingFunction* pLater = Function();
	// unbindAllKeys returns no values.
	pInner->m_Action = [&](const CArgumentArray&) {
		// The resource stops while the outer walk still has binds of it to visit.
		EXPECT_EQ(Call("unbindAllKeys", A).m_Results.size(), 0u);
	};
	// Inside the outer walk, after the inner report ends, the count already leaves out A's binds
	// and shows only B's.
	pOuter->m_Action = [&](const CArgumentArray&) {
		Press(KeyF1, true);
		EXPECT_EQ(m_Binds.GetBindCount(), 1u);
	};
	Bind(A, KeyA, 1, pOuter);
	Bind(A, KeyF1, 1, pInner);
	Bind(A, KeyA, 1, pLater);
	Bind(B, KeyA, 1, Function());

	// pLater is skipped because A's binds were removed mid-walk. pOuter's refcount of 1 shows its
	// bind was purged after the outermost walk ended.
	Press(KeyA, true);
	EXPECT_EQ(pInner->GetCallCount(), 1u);
	EXPECT_EQ(pLater->GetCallCount(), 0u);
	EXPECT_EQ(m_Binds.GetBindCount(), 1u);
	EXPECT_EQ(pOuter->GetRefCount(), 1);
}

TEST_F(KeyBinds, BadArgumentsAreRefused)
{
	CRecordingFunction* pFunction = Function();
	struct tCase
	{
		std::function<tNativeCall()> m_Call;
		const char* m_szError;
	};
	// Each case is refused with the given message. State 3 is out of range because only 0 to 2 are
	// valid.
	const tCase Cases[] = {
	    {[&] { return Call("bindKey", A, "a", 1, pFunction); }, "Expected integer for argument 1"},
	    {[&] { return Call("bindKey", A, 97, 1); }, "Expected Function for argument 3"},
	    {[&] { return Call("bindKey", A, 97, 1, pFunction, 1); }, "Expected boolean for argument 4"},
	    {[&] { return Call("bindKey", A, 97, 3, pFunction); }, "Invalid key state 3"},
	    {[&] { return Call("unbindKey", A, "a"); }, "Expected integer for argument 1"},
	};
	for (const tCase& Case : Cases)
	{
		tNativeCall Result = Case.m_Call();
		EXPECT_FALSE(Result.m_bSucceeded);
		EXPECT_EQ(Result.m_strError, Case.m_szError);
	}
	// None of the refused calls left a bind behind.
	EXPECT_EQ(m_Binds.GetBindCount(), 0u);
	// An explicit null in place of the repeat flag is the default.
	EXPECT_EQ(Call("bindKey", A, 97, 1, pFunction, nullptr).Result(), "true");
	// The bind has no repeat flag, so a press with repeat 1 does not reach it.
	Press(KeyA, true, 1);
	EXPECT_EQ(pFunction->GetCallCount(), 0u);
}

TEST(KeyDefines, StatesScancodesKeyCodesAndModifiersInOrder)
{
	CDefineHandlers Defines;
	CKeyBinds::RegisterDefines(&Defines);
	const std::vector<tDefine>& List = Defines.GetDefines();
	// The expected size adds up the groups: 3 key states, 243 scancodes, SDL_NUM_SCANCODES, 236
	// key codes and 17 modifiers, in that order.
	ASSERT_EQ(List.size(), 3u + 243u + 1u + 236u + 17u);
	auto At = [&](size_t i) {
		// Values are printed as int32 to match DEFINE_SIGNED, which is safe here because none of
		// them reaches bit 31.
		return List[i].m_strName + "=" + std::to_string(static_cast<int32_t>(List[i].m_uiValue));
	};
	EXPECT_EQ(At(0), "KEYSTATE_UP=0");
	EXPECT_EQ(At(2), "KEYSTATE_BOTH=2");
	EXPECT_EQ(At(3), "SDL_SCANCODE_UNKNOWN=0");
	EXPECT_EQ(At(4), "SDL_SCANCODE_A=4");
	EXPECT_EQ(At(3 + 242), "SDL_SCANCODE_AUDIOFASTFORWARD=286");
	EXPECT_EQ(At(3 + 243), "SDL_NUM_SCANCODES=512");
	// Key codes start after the 3 states, 243 scancodes and SDL_NUM_SCANCODES.
	const size_t iKeys = 3 + 244;
	EXPECT_EQ(At(iKeys), "SDLK_UNKNOWN=0");
	EXPECT_EQ(At(iKeys + 1), "SDLK_RETURN=13");
	EXPECT_EQ(At(iKeys + 4), "SDLK_TAB=9");
	EXPECT_EQ(At(iKeys + 235), "SDLK_SLEEP=1073742106");
	EXPECT_EQ(At(iKeys + 236), "KMOD_NONE=0");
	EXPECT_EQ(At(List.size() - 1), "KMOD_GUI=3072");
	for (const tDefine& Define : List)
		EXPECT_EQ(Define.m_eKind, DEFINE_SIGNED) << Define.m_strName;

	// Each key code is its character or, for the others, the scancode of the same name with bit 30.
	std::map<std::string, uint32_t> Values;
	for (const tDefine& Define : List)
		Values[Define.m_strName] = Define.m_uiValue;
	size_t iPrintable = 0;
	for (size_t i = iKeys; i < iKeys + 236; i++)
	{
		// A value below bit 30 is a character code and is counted as printable. Any other value
		// must equal the scancode with the same name after "SDLK_", with bit 30 set.
		if (List[i].m_uiValue < 0x40000000u)
		{
			iPrintable++;
			continue;
		}
		std::string strScancode = "SDL_SCANCODE_" + List[i].m_strName.substr(5);
		ASSERT_EQ(Values.count(strScancode), 1u) << List[i].m_strName;
		EXPECT_EQ(List[i].m_uiValue, Values[strScancode] | 0x40000000u) << List[i].m_strName;
	}
	EXPECT_EQ(iPrintable, 71u);
	EXPECT_EQ(Values["SDLK_a"], 97u);
	EXPECT_EQ(Values["SDLK_DELETE"], 127u);
	EXPECT_EQ(Values["SDLK_BACKQUOTE"], 96u);
}

} // namespace
