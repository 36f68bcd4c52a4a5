// The script VM interface, driven by a tiny in-test language: the registry's machine table,
// natives called from "scripts" through the frame, and script functions called by the engine.

#include "ArgumentTestHelpers.h"

#include <Engine/ArgumentArray.h>
#include <Engine/CRC32Hash.h>
#include <Engine/Error.h>
#include <Engine/MemoryStream.h>
#include <Engine/NativeState.h>
#include <Engine/Scripting.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{

// Hashes a machine name into the registry key. GetVM("Lua") finds what AddVM stored under
// Key("Lua"), and "lua" misses, so a lookup needs the exact case.
uint32_t Key(const char* szName)
{
	return CRC32Hash::GetHash(szName, std::strlen(szName), false);
}

// Holds the side effects (echo, destroy, collect, delete, class data freed) in the order they
// happen; each test clears it first and then compares it whole.
std::vector<std::string> g_Events;

// A script function of the test language: echoes its arguments as results.
class CEchoFunction : public CFunction
{
  public:
	// Appends each argument to pResults in order. A null pResults means the caller ignores the
	// results: nothing is added, and the call still succeeds.
	bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override
	{
		g_Events.push_back("echo");
		if (pResults != nullptr)
			for (CArgument* pArgument : Arguments)
				pResults->Add(pArgument);
		return true;
	}
};

class CTestVM;

// A "script" is one line: a function name and integer or text arguments. Running it calls the
// native of that name published by DefineClasses.
class CTestEnvironment : public CScriptEnvironment
{
  public:
	CTestEnvironment(CTestVM* pVM, const char* szName) : m_pVM(pVM), m_strName(szName)
	{
	}

	// Only logs the event; the caller still deletes the environment afterwards.
	void Destroy() override
	{
		g_Events.push_back("destroy " + m_strName);
	}
	bool DoFile(Stream* pStream, const char* szName) override;

	CTestVM* m_pVM;
	std::string m_strName;
	// Holds the results of the last native that DoFile ran, moved out of its frame so that tests
	// can read them after the frame is gone.
	CReturnValue m_LastResults;
};

class CTestVM : public CScriptingVM
{
  public:
	CTestVM(CScripting* pScripting, const char* szName) : CScriptingVM(pScripting), m_strName(szName)
	{
	}
	~CTestVM() override
	{
		g_Events.push_back("delete " + m_strName);
	}

	// Builds the name-to-function table that DoFile looks up, as a snapshot taken at call time. It
	// has to run after every RegisterFunction call, because later registrations never reach the
	// map.
	bool DefineClasses() override
	{
		for (const auto& pFunction : m_pScripting->m_Global.GetFunctions())
			m_Functions[pFunction->m_Function.GetName()] = pFunction.get();
		// Per-class data of this machine, freed with the tree.
		for (const auto& pClass : m_pScripting->m_Global.GetClasses())
		{
			// Attaches data under this machine's key to every class. The deleter runs when the
			// tree frees the class, and TheTreeGoesBeforeTheMachines expects that before the
			// machine itself is deleted.
			void** ppData = pClass->GetUserData().AddUserData(Key(m_strName.c_str()),
			                                                  [](void**) { g_Events.push_back("class data freed"); });
			*ppData = this;
		}
		return true;
	}
	void CollectGarbage() override
	{
		g_Events.push_back("collect " + m_strName);
	}
	// The caller owns the returned environment and deletes it.
	CScriptEnvironment* CreateEnvironment(const char* szName) override
	{
		return new CTestEnvironment(this, szName);
	}

	std::string m_strName;
	// Does not own its entries; they point at functions kept by the registry's global tree.
	std::map<std::string, ReflectedFunction*> m_Functions;
};

bool CTestEnvironment::DoFile(Stream* pStream, const char* szName)
{
	// The buffer is zeroed and at most 255 bytes are read into it, so the text always ends in a
	// NUL; a longer script is cut short.
	char szScript[256] = {};
	pStream->Read(szScript, sizeof(szScript) - 1);
	std::istringstream Script(szScript);
	std::string strFunction, strWord;
	Script >> strFunction;
	auto it = m_pVM->m_Functions.find(strFunction);
	if (it == m_pVM->m_Functions.end())
		return SetError("%s: unknown function %s", szName, strFunction.c_str());

	CArgumentArray Arguments;
	while (Script >> strWord)
	{
		// A word starting with a digit becomes a number and every other word becomes text. So "add
		// 2 two" passes 2 and "two", and the integer check on the second argument fails; "-5"
		// would also arrive as text.
		if (std::isdigit(static_cast<unsigned char>(strWord[0])))
			Arguments.AddNumber(std::stoi(strWord));
		else
			Arguments.AddString(strWord.c_str());
	}
	CNativeState State;
	State.m_pScripting = m_pVM->m_pScripting;
	State.m_pResource = m_pResource;
	State.m_pArguments = &Arguments;
	bool bResult = it->second->m_Function.Call(&State, static_cast<int>(Arguments.GetCount()), it->second->m_pUser);
	// A native must return false exactly when it has reported an error in the frame.
	EXPECT_EQ(bResult, !State.m_bHasError);
	State.m_RVal.Move(&m_LastResults);
	return bResult;
}

bool FunctionAdd(CNativeState* pState, int, void*)
{
	int a, b;
	// The checks take zero-based indexes, yet for "add 2 two" the test expects the message to name
	// argument 2.
	if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b))
		return false;
	// For "add 2 40" this leaves one result, 42, in the frame.
	pState->ReturnNumber(a + b);
	return true;
}

int g_iResourceStandIn;
CResource* const g_pResource = reinterpret_cast<CResource*>(&g_iResourceStandIn);

// Returns true only when the environment's m_pResource reached the native through the frame that
// DoFile filled.
bool FunctionWhoCalls(CNativeState* pState, int, void*)
{
	pState->ReturnBoolean(pState->m_pResource == g_pResource);
	return true;
}

bool RunScript(CScriptEnvironment* pEnvironment, std::string strScript)
{
	// Reads the script in place as a readable, non-writable window. strScript is a by-value copy
	// that lives until DoFile returns.
	CMemoryStream* pStream = new CMemoryStream(strScript.data(), strScript.size(), true, false);
	bool bResult = pEnvironment->DoFile(pStream, "test.script");
	pStream->Release();
	return bResult;
}

} // namespace

TEST(Scripting, MachinesAreFoundByTheKeyOfTheirExactName)
{
	CScripting Scripting;
	EXPECT_STREQ(Scripting.m_Global.GetName(), "global");
	auto* pLua = new CTestVM(&Scripting, "Lua");
	auto* pJS = new CTestVM(&Scripting, "SpiderMonkey");
	EXPECT_TRUE(Scripting.AddVM(Key("Lua"), pLua));
	EXPECT_TRUE(Scripting.AddVM(Key("SpiderMonkey"), pJS));
	EXPECT_EQ(Scripting.GetVM("Lua"), pLua);
	EXPECT_EQ(Scripting.GetVM("SpiderMonkey"), pJS);
	// Both a different case and an unknown name miss.
	EXPECT_EQ(Scripting.GetVM("lua"), nullptr);
	EXPECT_EQ(Scripting.GetVM("Squirrel"), nullptr);
}

TEST(Scripting, SixteenMachinesAtMost)
{
	g_Events.clear();
	{
		CScripting Scripting;
		// The keys 0 to 15 are plain integers, not name hashes. The registry takes ownership of
		// each machine it accepts.
		for (int i = 0; i < 16; i++)
			EXPECT_TRUE(Scripting.AddVM(i, new CTestVM(&Scripting, std::to_string(i).c_str())));
		// Lives on the stack. Once refused, it stays with this scope and is destroyed before
		// Scripting, which logs "delete extra" first.
		CTestVM Extra(&Scripting, "extra");
		{
			// Records the failed capacity assertion so that its expression can be compared,
			// instead of the test stopping there.
			Talvex3D::Test::CAssertCapture Capture;
			EXPECT_FALSE(Scripting.AddVM(16, &Extra));
			EXPECT_EQ(Talvex3D::Test::CAssertCapture::Expressions(),
			          std::vector<std::string>{"m_VMCount < ARRAY_COUNT(m_rgVMs)"});
		}
		EXPECT_EQ(Scripting.GetVMCount(), 16u);

		g_Events.clear();
		// Reaches each machine in the order it was added: the first event is "collect 0" and the
		// last is "collect 15".
		Scripting.CollectGarbage();
		ASSERT_EQ(g_Events.size(), 16u);
		EXPECT_EQ(g_Events.front(), "collect 0");
		EXPECT_EQ(g_Events.back(), "collect 15");
		g_Events.clear();
	}
	// The rejected machine stayed with its owner; the registry deleted the sixteen it took.
	EXPECT_EQ(std::count(g_Events.begin(), g_Events.end(), "delete extra"), 1);
	// Sixteen "delete N" events from the registry plus the one "delete extra".
	EXPECT_EQ(g_Events.size(), 17u);
}

TEST(Scripting, TheTreeGoesBeforeTheMachines)
{
	g_Events.clear();
	{
		CScripting Scripting;
		Scripting.m_Global.NewClass("Widget");
		auto* pVM = new CTestVM(&Scripting, "Lua");
		Scripting.AddVM(Key("Lua"), pVM);
		// Hangs this machine's data on Widget, so the registry's destruction must free the tree's
		// class data before it deletes the machine.
		pVM->DefineClasses();
	}
	EXPECT_EQ(g_Events, (std::vector<std::string>{"class data freed", "delete Lua"}));
}

TEST(Scripting, ScriptsCallNativesThroughTheFrame)
{
	CScripting Scripting;
	Scripting.m_Global.RegisterFunction("add", "ii", FunctionAdd);
	Scripting.m_Global.RegisterFunction("whoCalls", "", FunctionWhoCalls);
	auto* pVM = new CTestVM(&Scripting, "Lua");
	Scripting.AddVM(Key("Lua"), pVM);
	// Must follow both RegisterFunction calls, because DefineClasses copies the function table
	// only once.
	ASSERT_TRUE(pVM->DefineClasses());

	CScriptEnvironment* pEnvironment = Scripting.GetVM("Lua")->CreateEnvironment("main.lua");
	auto* pTestEnvironment = static_cast<CTestEnvironment*>(pEnvironment);
	EXPECT_TRUE(RunScript(pEnvironment, "add 2 40"));
	ASSERT_EQ(pTestEnvironment->m_LastResults.GetCount(), 1u);
	int32_t iSum = 0;
	pTestEnvironment->m_LastResults.GetReturnArgument()->ToNumber(iSum);
	EXPECT_EQ(iSum, 42);

	EXPECT_FALSE(RunScript(pEnvironment, "add 2 two"));
	EXPECT_STREQ(g_szError, "Expected integer for argument 2");

	pEnvironment->m_pResource = g_pResource;
	EXPECT_TRUE(RunScript(pEnvironment, "whoCalls"));
	EXPECT_TRUE(pTestEnvironment->m_LastResults.GetReturnArgument()->ToBoolean()) << "the frame names the caller";

	g_Events.clear();
	pEnvironment->Destroy();
	// Destroy only logs the event; this delete is what frees the object.
	delete pEnvironment;
	EXPECT_EQ(g_Events, std::vector<std::string>{"destroy main.lua"});
}

TEST(Scripting, TheEngineCallsScriptFunctions)
{
	auto* pFunction = new CEchoFunction();
	CArgumentArray Arguments;
	Arguments.AddString("hello");
	Arguments.AddNumber(3);
	CReturnValue Results;
	EXPECT_TRUE(pFunction->Call(Arguments, &Results));
	ASSERT_EQ(Results.GetCount(), 2u);
	EXPECT_STREQ(Results[0]->ToString(), "hello");
	EXPECT_TRUE(pFunction->Call(Arguments, nullptr)) << "results may be ignored";

	// A function travels inside values, holding a reference.
	CArgumentArray Holder;
	Holder.Push(new CArgumentFunction(pFunction));
	// One reference comes from new and one is taken by CArgumentFunction.
	EXPECT_EQ(pFunction->GetRefCount(), 2);
	Holder.Clear();
	// Clear dropped the holder's reference, so this Release drops the last one and returns 0.
	EXPECT_EQ(pFunction->Release(), 0);
}
