/*
 * Test fixture that builds a server-side resource manager with the Lua, JavaScript and Squirrel
 * VMs, plus a global report native that writes one text line per call into m_Reports. Tests write
 * resources first and then call MakeLanguageManager, which refreshes the list so those resources
 * are found. Start, Find and TakeReports then let a test run scripts and read what they reported.
 * ExpectSeenInEveryLanguage wraps each snippet in an error catcher per language, so every case
 * reports either "ok" or its error message in order.
 */
#include "LanguageResourceFixture.h"

#include <Engine/ArgumentMap.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <JSScripting/JSScripting.h>
#include <LuaScripting/LuaScripting.h>
#include <Scripting/EventHandlers.h>
#include <SquirrelScripting/SqScripting.h>

#include <algorithm>

namespace Talvex3D::Testing
{

namespace
{

// Turns a script argument into the text the expected strings compare against. Nil and undefined
// both show as "null".
std::string Show(const CArgument* pArgument)
{
	switch (pArgument->GetType())
	{
	case ARGUMENT_NIL:
	case ARGUMENT_UNDEFINED:
		return "null";
	case ARGUMENT_BOOLEAN:
		return pArgument->ToBoolean() ? "true" : "false";
	case ARGUMENT_STRING: {
		size_t iLength = 0;
		const char* szText = pArgument->ToString(&iLength);
		return std::string(szText, iLength);
	}
	case ARGUMENT_INTEGER:
	case ARGUMENT_LONGINTEGER:
	case ARGUMENT_FLOAT:
	case ARGUMENT_DOUBLE: {
		double dValue = 0;
		pArgument->ToNumber(dValue);
		char szText[32];
		// %g keeps six significant digits. 4294967295 would print as 4.29497e+09, which is why the
		// key tests convert large codes to strings inside the scripts.
		snprintf(szText, sizeof(szText), "%g", dValue);
		return szText;
	}
	case ARGUMENT_ARRAY: {
		std::string strText;
		for (CArgument* pElement : *static_cast<const CArgumentArray*>(pArgument))
			strText += (strText.empty() ? "" : ", ") + Show(pElement);
		return "[" + strText + "]";
	}
	case ARGUMENT_MAP: {
		std::vector<std::string> Entries;
		for (const auto& [strKey, pValue] : *static_cast<const CArgumentMap*>(pArgument))
			Entries.push_back(strKey + "=" + Show(pValue));
		// Map entries are sorted so the text does not depend on iteration order.
		std::sort(Entries.begin(), Entries.end());
		std::string strText;
		for (const std::string& strEntry : Entries)
			strText += (strText.empty() ? "" : ", ") + strEntry;
		return "{" + strText + "}";
	}
	case ARGUMENT_OBJECT:
	case ARGUMENT_NETOBJECT: {
		CBaseObject* pObject = pArgument->ToObject();
		ReflectedClass* pClass = pObject != nullptr ? pObject->GetReflectedClass() : nullptr;
		std::string strClass = pClass != nullptr ? pClass->GetName() : "object";
		// Resources show with their name so tests can tell which object was passed. Other objects
		// show their reflected class name, or "object" when there is none.
		if (strClass == "Resource")
			return "Resource:" + std::string(static_cast<CResource*>(pObject)->GetName());
		return strClass;
	}
	case ARGUMENT_FUNCTION:
		return "function";
	default:
		return pArgument->GetTypeName();
	}
}

bool FunctionReport(CNativeState* pState, int iArgumentCount, void* pUser)
{
	// The prefix is the calling resource's name, or "(none)" without one. Each argument follows
	// after a space.
	std::string strLine = pState->m_pResource != nullptr ? pState->m_pResource->GetName() : "(none)";
	strLine += ":";
	for (int i = 0; i < iArgumentCount; i++)
		strLine += " " + Show(pState->GetArgument(i));
	static_cast<std::vector<std::string>*>(pUser)->push_back(strLine);
	return true;
}

} // namespace

void LanguageResourceTest::MakeLanguageManager()
{
	m_pManager = std::make_unique<CResourceMgr>(m_pContext.get());
	m_pManager->SetServerSide(true);
	CScripting* pScripting = m_pManager->GetScripting();
	// m_Reports is passed as user data and collects every report line until TakeReports empties
	// it.
	pScripting->m_Global.RegisterFunction("report", "*", FunctionReport, &m_Reports);
	RegisterLuaVM(pScripting);
	// ASSERT in a void method returns early, so a failed registration leaves the later VMs
	// undefined.
	ASSERT_TRUE(RegisterJSVM(pScripting));
	ASSERT_NE(RegisterSqVM(pScripting), nullptr);
	ASSERT_TRUE(pScripting->GetVM("Lua")->DefineClasses());
	ASSERT_TRUE(pScripting->GetVM("SpiderMonkey")->DefineClasses());
	ASSERT_TRUE(pScripting->GetVM("Squirrel")->DefineClasses());
	// Only resources already written to disk are found here.
	m_pManager->RefreshResources(false);
}

CResource* LanguageResourceTest::Start(const char* szName)
{
	CResource* pResource = Find(szName);
	// EXPECT rather than ASSERT lets a missing resource fail the test while still returning null
	// to the caller.
	EXPECT_NE(pResource, nullptr) << szName;
	if (pResource != nullptr)
	{
		EXPECT_TRUE(pResource->Start()) << szName;
	}
	return pResource;
}

std::vector<std::string> LanguageResourceTest::TakeReports()
{
	return std::exchange(m_Reports, {});
}

void LanguageResourceTest::MakeTestEvent()
{
	m_pManager->GetEventHandlers()->CreateEventType("OnTest", nullptr, -1, false);
}

void LanguageResourceTest::Fire()
{
	CArgumentArray Arguments;
	m_pManager->GetEventHandlers()->GetEventType("OnTest")->Trigger(Arguments);
}

void LanguageResourceTest::ExpectSeenInEveryLanguage(std::initializer_list<tCallCase> Cases)
{
	std::string strLua = "local function try(f) local ok, e = pcall(f) "
	                     "report(ok and 'ok' or (e:gsub('^[^:]*:%d+: ', ''))) end\n";
	std::string strJS = "function attempt(f) { try { f(); report('ok'); } catch (e) { report(e.message); } }\n";
	std::string strSquirrel = "function attempt(f) { try { f(); report(\"ok\"); } catch (e) { report(e); } }\n";
	std::vector<std::string> Expected[3];
	for (const tCallCase& Case : Cases)
	{
		// The Lua catcher strips the "chunk:line: " prefix so its messages match the other
		// languages. Cases with no JavaScript text are left out of the JavaScript script and its
		// expected lines.
		strLua += std::string("try(function() ") + Case.m_szLua + " end)\n";
		Expected[0].push_back(std::string("lua: ") + Case.m_szSeen);
		if (Case.m_szJS != nullptr)
		{
			strJS += std::string("attempt(function() { ") + Case.m_szJS + "; });\n";
			Expected[1].push_back(std::string("js: ") + Case.m_szSeen);
		}
		strSquirrel += std::string("attempt(function() { ") + Case.m_szSquirrel + "; });\n";
		Expected[2].push_back(std::string("sq: ") + Case.m_szSeen);
	}
	WriteResource("resources/lua", R"(<script src="main.lua" type="server" language="lua"/>)", {{"main.lua", strLua}});
	WriteResource("resources/js", R"(<script src="main.js" type="server" language="javascript"/>)",
	              {{"main.js", strJS}});
	WriteResource("resources/sq", R"(<script src="main.nut" type="server" language="squirrel"/>)",
	              {{"main.nut", strSquirrel}});
	MakeLanguageManager();
	int iLanguage = 0;
	for (const char* szName : {"lua", "js", "sq"})
	{
		// Reports are checked after each start, so each list holds only that resource's lines. The
		// started check shows that the caught errors did not stop the script from loading.
		Start(szName);
		EXPECT_EQ(TakeReports(), Expected[iLanguage++]);
		EXPECT_TRUE(Find(szName)->IsStarted()) << szName;
	}
}

} // namespace Talvex3D::Testing
