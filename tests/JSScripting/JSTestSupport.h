#pragma once

// A registry with a small script API, the JavaScript machine and one environment, for the
// binding's tests. Scripts run from text; what they log is captured.

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/CRC32Hash.h>
#include <Engine/DefineHandlers.h>
#include <Engine/Error.h>
#include <Engine/Mathematics/VectorNatives.h>
#include <Engine/MemoryStream.h>
#include <Engine/NativeState.h>
#include <Engine/ObjectValue.h>
#include <Engine/Scripting.h>
#include <Engine/ScriptingNatives.h>
#include <JSScripting/JSReferenceable.h>
#include <JSScripting/JSScriptEnvironment.h>
#include <JSScripting/JSScripting.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace Talvex3D::Testing
{

// An engine object of the test class "Thing": an id, a writable value, a read-only name.
class CThing : public CBaseObject
{
  public:
	CThing(ReflectedClass* pClass, int iId) : m_iId(iId)
	{
		SetReflectedClass(pClass);
		m_iAlive++;
	}
	~CThing() override
	{
		m_iAlive--;
	}

	int m_iId;
	double m_dValue = 0.0;
	static inline int m_iAlive = 0;
};

// An engine function handed to scripts: records its arguments, answers with its own result.
class CRecordingFunction : public CFunction
{
  public:
	bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override
	{
		m_iCalls++;
		m_Arguments.Clear();
		for (CArgument* pArgument : Arguments)
			m_Arguments.Add(pArgument);
		if (pResults != nullptr)
			pResults->AddString("from the engine");
		return true;
	}

	int m_iCalls = 0;
	CArgumentArray m_Arguments;
};

class JSTest : public testing::Test
{
  public:
	void SetUp() override;
	void TearDown() override;

	// Runs the text as a script file named "test.js" in the environment; the log is kept in m_strLog.
	bool Run(const std::string& strText, CJSScriptEnvironment* pEnvironment = nullptr);
	// Runs the text and returns what it logged.
	std::string RunLog(const std::string& strText, CJSScriptEnvironment* pEnvironment = nullptr);
	// The completion value of the script, converted to an engine value (null on failure).
	Strong<CArgument> Evaluate(const std::string& strText, CJSScriptEnvironment* pEnvironment = nullptr);
	// A new environment (the fixture destroys it).
	CJSScriptEnvironment* NewEnvironment();
	// The global function of that name in the environment, as an engine function.
	Strong<CFunction> GetFunction(const char* szName, CJSScriptEnvironment* pEnvironment = nullptr);

	// Occurrences of the text in the log.
	static int Count(const std::string& strLog, const std::string& strText);
	// A whole console line of the log at information, warning or error level.
	static std::string Info(const std::string& strText)
	{
		return "\x1b[32;1m" + strText + "\x1b[0;0m\n";
	}
	static std::string Warn(const std::string& strText)
	{
		return "\x1b[33;1m" + strText + "\x1b[0;0m\n";
	}
	static std::string Error(const std::string& strText)
	{
		return "\x1b[31;1m" + strText + "\x1b[0;0m\n";
	}
	static constexpr const char* ERROR_COLOUR = "\x1b[31;1m";

	CDefineHandlers m_Defines;
	std::unique_ptr<CScripting> m_pScripting;
	CJSScripting* m_pVM = nullptr;
	CJSScriptEnvironment* m_pEnvironment = nullptr;
	ReflectedClass* m_pThingClass = nullptr;
	// Wrapper records of the class prototypes: what remains when no object wrapper is left.
	int32_t m_iPrototypes = 0;
	std::string m_strLog;

	// What the native "capture" was last called with, and what "produce" returns next.
	static inline CArgumentArray* m_pCaptured = nullptr;
	static inline CArgument* m_pProduce = nullptr;

  private:
	void RegisterAPI();
	std::vector<CJSScriptEnvironment*> m_Environments;
};

} // namespace Talvex3D::Testing
