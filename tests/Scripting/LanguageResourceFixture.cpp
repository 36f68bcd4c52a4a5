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
	pScripting->m_Global.RegisterFunction("report", "*", FunctionReport, &m_Reports);
	RegisterLuaVM(pScripting);
	ASSERT_TRUE(RegisterJSVM(pScripting));
	ASSERT_NE(RegisterSqVM(pScripting), nullptr);
	ASSERT_TRUE(pScripting->GetVM("Lua")->DefineClasses());
	ASSERT_TRUE(pScripting->GetVM("SpiderMonkey")->DefineClasses());
	ASSERT_TRUE(pScripting->GetVM("Squirrel")->DefineClasses());
	m_pManager->RefreshResources(false);
}

CResource* LanguageResourceTest::Start(const char* szName)
{
	CResource* pResource = Find(szName);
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

} // namespace Talvex3D::Testing
