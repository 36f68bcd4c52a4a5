#pragma once

#include "../Engine/LogCapture.h"

#include <LuaScripting/LuaScriptEnvironment.h>
#include <LuaScripting/LuaScripting.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Assert.h>
#include <Engine/DefineHandlers.h>
#include <Engine/Mathematics/VectorNatives.h>
#include <Engine/MemoryStream.h>
#include <Engine/NativeState.h>
#include <Engine/Scripting.h>
#include <Engine/ScriptingNatives.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace LuaTest
{

using namespace Talvex3D;

// An engine object scripts can make, read, write and call: class "Thing" (value rw, name ro,
// add(i), toString) and "SpecialThing" deriving from it (twice()).
class CThing : public CBaseObject
{
  public:
	explicit CThing(ReflectedClass* pClass, int iValue = 0) : m_iValue(iValue)
	{
		SetReflectedClass(pClass);
		s_iAlive++;
	}
	~CThing() override
	{
		s_iAlive--;
	}

	int m_iValue;
	static inline int s_iAlive = 0;
};

// A scripting registry with the engine's own script API, the built-in value classes, test natives
// and constants, a Lua machine and one environment. Assertions and the console log are recorded.
class LuaFixture : public ::testing::Test
{
  public:
	LuaFixture()
	{
		s_pFixture = this;
		s_Asserts.clear();
		m_pfnPreviousReporter = SetAssertReporter(RecordAssert);
		m_Defines.Define("TEST_SIGNED", -1);
		m_Defines.Define("TEST_UNSIGNED", 0xFFFFFFFFu);
		m_pScripting = new CScripting();
		m_pScripting->m_pDefineHandlers = &m_Defines;
		RegisterScriptingNatives(m_pScripting);
		RegisterNatives(&m_pScripting->m_Global);
		m_pVM = RegisterLuaVM(m_pScripting);
		EXPECT_TRUE(m_pVM->DefineClasses());
		m_pEnvironment = CreateEnvironment();
	}

	~LuaFixture() override
	{
		for (CArgument* pArgument : m_Captured)
			pArgument->Release();
		for (CArgument* pArgument : m_Given)
			pArgument->Release();
		if (m_pEnvironment != nullptr)
			m_pEnvironment->Destroy();
		delete m_pScripting;
		SetAssertReporter(m_pfnPreviousReporter);
		EXPECT_EQ(s_Asserts, std::vector<std::string>());
		s_pFixture = nullptr;
	}

	CLuaScriptEnvironment* CreateEnvironment()
	{
		return static_cast<CLuaScriptEnvironment*>(m_pVM->CreateEnvironment("test"));
	}

	// Runs the text as the script "test.lua"; the console output is kept in m_strLog.
	bool Run(const std::string& strCode, CLuaScriptEnvironment* pEnvironment = nullptr)
	{
		auto* pStream = new CMemoryStream(const_cast<char*>(strCode.data()), strCode.size(), true, false);
		Testing::CLogCapture Capture;
		bool bResult = (pEnvironment != nullptr ? pEnvironment : m_pEnvironment)->DoFile(pStream, "test.lua");
		m_strLog = Capture.Take();
		pStream->Release();
		return bResult;
	}

	// The console line of an error-level message.
	static std::string ErrorLine(const std::string& strText)
	{
		return "\033[31;1m" + strText + "\033[0;0m\n";
	}
	static std::string InfoLine(const std::string& strText)
	{
		return "\033[32;1m" + strText + "\033[0;0m\n";
	}

	ReflectedClass* GetClass(const char* szName)
	{
		for (const auto& pClass : m_pScripting->m_Global.GetClasses())
			if (std::strcmp(pClass->GetName(), szName) == 0)
				return pClass.get();
		return nullptr;
	}

	CScripting* m_pScripting;
	CDefineHandlers m_Defines;
	CLuaScripting* m_pVM;
	CLuaScriptEnvironment* m_pEnvironment;
	std::string m_strLog;
	// Clones of what scripts passed to capture(...), in order.
	std::vector<CArgument*> m_Captured;
	// What give(i) returns: the i-th value (0-based), cloned.
	std::vector<CArgument*> m_Given;
	// What the script property "counter" of namespace "sub" holds.
	int m_iCounter = 0;
	Strong<CThing> m_pShared;

	static inline LuaFixture* s_pFixture = nullptr;
	static inline std::vector<std::string> s_Asserts;

  private:
	static void RecordAssert(const char* szExpression, const char*, const char*, int)
	{
		s_Asserts.push_back(szExpression);
	}

	static void RegisterNatives(ReflectedNamespace* pGlobal);

	AssertReporter m_pfnPreviousReporter;
};

} // namespace LuaTest
