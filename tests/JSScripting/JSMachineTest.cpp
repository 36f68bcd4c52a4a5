// The machine itself: registration beside the other languages, and tear-down in either order
// with the reflected classes.

#include "JSTestSupport.h"

using namespace Talvex3D;
using namespace Talvex3D::Testing;

namespace
{

// A machine that defines no classes, collects nothing and makes no environments; it only gives the
// registry a second language to hold beside the script machine.
class CNamedVM : public CScriptingVM
{
  public:
	using CScriptingVM::CScriptingVM;
	bool DefineClasses() override
	{
		return true;
	}
	void CollectGarbage() override
	{
	}
	CScriptEnvironment* CreateEnvironment(const char*) override
	{
		return nullptr;
	}
};

// Builds the id a machine is registered under from its name, so the tests can compare it with
// AddVM keys and GetId.
uint32_t Key(const char* szName)
{
	return CRC32Hash::GetHash(szName, std::strlen(szName), false);
}

bool RunScript(CScriptEnvironment* pEnvironment, const char* szText)
{
	// The copy outlives the stream's use inside DoFile, so the stream reads from a buffer that
	// stays valid for the whole run.
	std::string strText = szText;
	auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(strText.data(), strText.size(), true, false));
	return pEnvironment->DoFile(pStream, "machine.js");
}

} // namespace

TEST(JSMachine, RegistersBesideTheOtherLanguages)
{
	CScripting Scripting;
	auto* pLua = new CNamedVM(&Scripting);
	ASSERT_TRUE(Scripting.AddVM(Key("Lua"), pLua));
	ASSERT_TRUE(RegisterJSVM(&Scripting));
	EXPECT_EQ(Scripting.GetVMCount(), 2u);
	EXPECT_EQ(Scripting.GetVM("Lua"), pLua);
	auto* pVM = dynamic_cast<CJSScripting*>(Scripting.GetVM("SpiderMonkey"));
	ASSERT_NE(pVM, nullptr);
	// Lookup by name is case-sensitive: the lower-case spelling finds nothing.
	EXPECT_EQ(Scripting.GetVM("spidermonkey"), nullptr);
	EXPECT_EQ(pVM->GetId(), Key("SpiderMonkey"));

	// Usable at once, with an empty script API.
	ASSERT_TRUE(pVM->DefineClasses());
	CScriptEnvironment* pEnvironment = pVM->CreateEnvironment("first");
	ASSERT_NE(pEnvironment, nullptr);
	EXPECT_TRUE(RunScript(pEnvironment, "var x = [1, 2].map(v => v * 2);"));
	pEnvironment->Destroy();
}

TEST(JSMachine, TwoMachinesOneAfterTheOther)
{
	// Each pass builds and tears down a whole machine, so a later machine must start cleanly after
	// an earlier one is gone.
	for (int i = 0; i < 3; i++)
	{
		CScripting Scripting;
		ASSERT_TRUE(RegisterJSVM(&Scripting));
		CScriptEnvironment* pEnvironment = Scripting.GetVM("SpiderMonkey")->CreateEnvironment("again");
		ASSERT_NE(pEnvironment, nullptr);
		// The script leaves a promise job behind, so each tear-down also meets a queued job.
		EXPECT_TRUE(RunScript(pEnvironment, "var o = {a: 1}; Promise.resolve(o).then(v => v.a);"));
		pEnvironment->Destroy();
	}
}

TEST(JSMachine, MachineGoesBeforeTheClasses)
{
	CScripting Scripting;
	ReflectedClass* pClass = Scripting.m_Global.NewClass("Thing");
	auto* pVM = new CJSScripting(&Scripting);
	ASSERT_TRUE(pVM->Initialise());
	ASSERT_TRUE(pVM->DefineClasses());
	// Defining the classes leaves per-machine data on the reflected class, found by this machine's
	// id.
	ASSERT_NE(pClass->GetUserData().GetUserData(pVM->GetId()), nullptr);

	// An engine object that the engine still holds keeps working after the machine is gone.
	auto pThing = Strong<CThing>::Adopt(new CThing(pClass, 1));
	CScriptEnvironment* pEnvironment = pVM->CreateEnvironment("short");
	ASSERT_NE(pEnvironment, nullptr);
	{
		auto* pEnvironmentObject = static_cast<CJSScriptEnvironment*>(pEnvironment);
		JSAutoRealm Realm(pVM->GetContext(), pEnvironmentObject->GetGlobal());
		JS::RootedValue Value(pVM->GetContext());
		CArgumentObject Argument(pThing);
		ASSERT_TRUE(pVM->GetJSValue(&Argument, &Value));
		EXPECT_TRUE(Value.isObject());
	}
	EXPECT_NE(pThing->GetJSScriptReference(), nullptr);
	pEnvironment->Destroy();
	delete pVM;
	// Deleting the machine drops the object's wrapper and every wrapper count, leaving only the
	// test's own reference.
	EXPECT_EQ(pThing->GetJSScriptReference(), nullptr);
	EXPECT_EQ(CJSReferenceable::m_iUserDataCount, 0);
	EXPECT_EQ(pThing->GetRefCount(), 1);
	// The registry then frees the class records of the departed machine.
}
