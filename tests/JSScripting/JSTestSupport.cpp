/*
 * Supplies the natives and the Thing class that the JavaScript tests call, and the fixture steps
 * that build a scripting registry, one JavaScript machine and its environments, then tear them
 * down. SetUp registers the API before the machine is created and its classes are defined, so the
 * machine sees every registered function, property and class. Natives share state with tests
 * through the fixture's static m_pCaptured and m_pProduce and through the file-local g_pThingClass
 * and g_iCounter. Run, Evaluate and GetFunction feed script text through an in-memory stream into
 * an environment and capture the log. TearDown releases everything in an order that lets it check
 * that no wrapper or Thing outlives the machine.
 */
#include "JSTestSupport.h"
#include "../Engine/LogCapture.h"

#include <cstdio>

namespace Talvex3D::Testing
{

namespace
{

// Set by RegisterAPI; the file-local natives that build or unwrap a Thing read it here because
// they cannot reach the fixture instance.
ReflectedClass* g_pThingClass = nullptr;
// Backing store of the script property counter; SetUp never resets it, so its value carries over
// between tests in one process.
int g_iCounter = 0;

// Clears first, so m_pCaptured reflects only the most recent call; a call without arguments leaves
// it empty and still succeeds.
bool FunctionCapture(CNativeState* pState, int, void*)
{
	JSTest::m_pCaptured->Clear();
	for (CArgument* pArgument : *pState->m_pArguments)
		JSTest::m_pCaptured->Add(pArgument);
	return true;
}

bool FunctionProduce(CNativeState* pState, int, void*)
{
	// The value itself, not a clone: values of some tags cannot be cloned.
	if (JSTest::m_pProduce != nullptr)
	{
		// Adds a reference before Return, leaving the fixture's own reference on m_pProduce for
		// the test or TearDown to release.
		JSTest::m_pProduce->AddRef();
		pState->Return(JSTest::m_pProduce);
	}
	// With m_pProduce null nothing is returned, and the script sees undefined, as
	// EngineValuesBecomeScriptValues checks at its end.
	return true;
}

bool FunctionEcho(CNativeState* pState, int, void*)
{
	// Hands back the first argument, or nothing when there is none; ValuesComeBackAsTheyWent uses
	// this for its identity checks.
	if (CArgument* pArgument = pState->GetArgument(0))
		pState->m_RVal.Add(pArgument);
	return true;
}

bool FunctionFail(CNativeState* pState, int, void*)
{
	// Passes on Error's own return value as the native's result; the message reads "boom 7".
	return pState->Error("boom %d", 7);
}

bool FunctionNewThing(CNativeState* pState, int, void*)
{
	int iId;
	// CheckNumber fails for a missing or non-numeric first argument, and returning false then ends
	// the call.
	if (!pState->CheckNumber(0, iId))
		return false;
	auto* pThing = new CThing(g_pThingClass, iId);
	// Release after ReturnObject drops the reference that new created; TearDown's check that
	// CThing::m_iAlive is zero depends on this pairing.
	pState->ReturnObject(pThing);
	pThing->Release();
	return true;
}

bool FunctionCallMe(CNativeState* pState, int, void*)
{
	// The first argument must be a function; every later one is passed on, so callMe(f, 6, 7)
	// calls f(6, 7) and returns 42.
	CFunction* pFunction = pState->CheckFunction(0);
	if (pFunction == nullptr)
		return false;
	CArgumentArray Arguments;
	for (size_t i = 1; i < pState->GetArgumentCount(); i++)
		Arguments.Add(pState->GetArgument(static_cast<int>(i)));
	// Results go straight into this native's return value, so whatever the callback returns
	// becomes callMe's own result.
	if (!pFunction->Call(Arguments, &pState->m_RVal))
		return pState->Error("the call failed");
	return true;
}

bool FunctionTwice(CNativeState* pState, int, void*)
{
	int iValue;
	if (!pState->CheckNumber(0, iValue))
		return false;
	// For example twice(21) returns 42, reached as sub.twice or through the second name alias.
	pState->ReturnNumber(iValue * 2);
	return true;
}

bool GetAnswer(CNativeState* pState, int, void*)
{
	pState->ReturnNumber(42);
	return true;
}

bool GetCounter(CNativeState* pState, int, void*)
{
	pState->ReturnNumber(g_iCounter);
	return true;
}

bool SetCounter(CNativeState* pState, int, void*)
{
	// The setter succeeds only when the assigned value passes CheckNumber.
	return pState->CheckNumber(0, g_iCounter);
}

// Unwraps this as a Thing; when GetThis refuses the receiver, the result is null and every Thing
// method then returns false.
CThing* GetThing(CNativeState* pState)
{
	CBaseObject* pObject;
	if (!pState->GetThis(g_pThingClass, &pObject))
		return nullptr;
	return static_cast<CThing*>(pObject);
}

bool ThingConstruct(CNativeState* pState, int, void*)
{
	int iId = 0;
	// The id is optional: new Thing() gets id 0, but a given argument that is not a number fails
	// the construction.
	if (pState->GetArgumentCount() > 0 && !pState->CheckNumber(0, iId))
		return false;
	auto* pThing = new CThing(g_pThingClass, iId);
	pState->ReturnObject(pThing);
	pThing->Release();
	return true;
}

bool ThingGetId(CNativeState* pState, int, void*)
{
	CThing* pThing = GetThing(pState);
	if (pThing == nullptr)
		return false;
	pState->ReturnNumber(pThing->m_iId);
	return true;
}

bool ThingSelf(CNativeState* pState, int, void*)
{
	CThing* pThing = GetThing(pState);
	if (pThing == nullptr)
		return false;
	// Returns the receiver itself, with no new reference and no Release, unlike the constructor,
	// which creates an object and must drop its creation reference.
	pState->ReturnObject(pThing);
	return true;
}

bool ThingGetValue(CNativeState* pState, int, void*)
{
	CThing* pThing = GetThing(pState);
	if (pThing == nullptr)
		return false;
	pState->ReturnNumber(pThing->m_dValue);
	return true;
}

bool ThingSetValue(CNativeState* pState, int, void*)
{
	CThing* pThing = GetThing(pState);
	// The short-circuit keeps CheckNumber from running when there is no receiver to write into.
	return pThing != nullptr && pState->CheckNumber(0, pThing->m_dValue);
}

bool ThingGetName(CNativeState* pState, int, void*)
{
	CThing* pThing = GetThing(pState);
	if (pThing == nullptr)
		return false;
	// A Thing with id 4 reads its name as "thing4".
	std::string strName = "thing" + std::to_string(pThing->m_iId);
	pState->ReturnString(strName.c_str());
	return true;
}

} // namespace

void JSTest::SetUp()
{
	// The order matters: the API is registered before the machine is built, the machine joins the
	// registry before DefineClasses, and m_iPrototypes is read only after classes exist.
	ASSERT_TRUE(CJSScripting::GlobalInitialise());
	m_pCaptured = new CArgumentArray;
	m_Defines.Define("SIGNED_CONST", -5);
	// Above INT32_MAX, so together with the negative define the tests see both signs and a value
	// outside the signed range.
	m_Defines.Define("UNSIGNED_CONST", 4000000000u);
	m_pScripting = std::make_unique<CScripting>();
	m_pScripting->m_pDefineHandlers = &m_Defines;
	RegisterAPI();

	m_pVM = new CJSScripting(m_pScripting.get());
	ASSERT_TRUE(m_pVM->Initialise());
	ASSERT_TRUE(m_pScripting->AddVM(m_pVM->GetId(), m_pVM));
	ASSERT_TRUE(m_pVM->DefineClasses());
	// Snapshot of the wrapper records made for class prototypes before any script runs; tests
	// compare later counts with it.
	m_iPrototypes = CJSReferenceable::m_iUserDataCount;
	m_pEnvironment = NewEnvironment();
	ASSERT_NE(m_pEnvironment, nullptr);
}

void JSTest::TearDown()
{
	// Environments go first, before the produced and captured values and before the registry is
	// reset.
	for (CJSScriptEnvironment* pEnvironment : m_Environments)
		pEnvironment->Destroy();
	m_Environments.clear();
	if (m_pProduce != nullptr)
		m_pProduce->Release();
	m_pProduce = nullptr;
	// The captured values may hold script objects: they go before the machine.
	delete m_pCaptured;
	m_pCaptured = nullptr;
	m_pScripting.reset();
	// The machine is gone: every wrapper and every engine object that only scripts held with it.
	EXPECT_EQ(CJSReferenceable::m_iUserDataCount, 0);
	EXPECT_EQ(CThing::m_iAlive, 0);
}

void JSTest::RegisterAPI()
{
	// Engine natives are registered first; the functions below go into the same global namespace.
	RegisterScriptingNatives(m_pScripting.get());
	ReflectedNamespace& Global = m_pScripting->m_Global;
	Global.RegisterFunction("capture", "x*", FunctionCapture);
	Global.RegisterFunction("produce", "", FunctionProduce);
	Global.RegisterFunction("echo", "x", FunctionEcho);
	Global.RegisterFunction("fail", "", FunctionFail);
	Global.RegisterFunction("newThing", "i", FunctionNewThing);
	Global.RegisterFunction("callMe", "c|x*", FunctionCallMe);
	// A null setter makes the property read-only: answer always reads 42, while counter reads and
	// writes g_iCounter.
	Global.AddProperty(nullptr, "answer", ARGUMENT_INTEGER, GetAnswer, nullptr);
	Global.AddProperty(nullptr, "counter", ARGUMENT_INTEGER, GetCounter, SetCounter);

	// Stored both in the fixture and in g_pThingClass, since the file-local natives cannot reach
	// the fixture.
	m_pThingClass = g_pThingClass = Global.NewClass("Thing");
	m_pThingClass->RegisterConstructor("t|i", ThingConstruct);
	m_pThingClass->RegisterFunction("getId", "t", ThingGetId);
	m_pThingClass->RegisterFunction("self", "t", ThingSelf);
	m_pThingClass->AddProperty(nullptr, "value", ARGUMENT_DOUBLE, ThingGetValue, ThingSetValue);
	m_pThingClass->AddProperty(nullptr, "name", ARGUMENT_STRING, ThingGetName, nullptr);
	// Derived, without a constructor of its own.
	Global.NewClass("Plain", m_pThingClass);
	// Registered only for its long name; no members are added.
	Global.NewClass("AClassNameOfSeventyCharactersThatIsLongerThanTheSixtyThreeTheBufferHolds");

	RegisterVectorNatives(&Global);

	// The namespace is reachable as sub and, through SetSecondName, as alias.
	ReflectedNamespace* pSub = Global.AddNamespace("sub");
	pSub->SetSecondName("alias");
	pSub->RegisterFunction("twice", "i", FunctionTwice);
}

CJSScriptEnvironment* JSTest::NewEnvironment()
{
	// Every environment made here is recorded for TearDown to destroy; a null result is returned
	// without being recorded.
	auto* pEnvironment = static_cast<CJSScriptEnvironment*>(m_pVM->CreateEnvironment("test"));
	if (pEnvironment != nullptr)
		m_Environments.push_back(pEnvironment);
	return pEnvironment;
}

bool JSTest::Run(const std::string& strText, CJSScriptEnvironment* pEnvironment)
{
	// A null environment means the fixture's default one.
	pEnvironment = pEnvironment != nullptr ? pEnvironment : m_pEnvironment;
	// The stream reads this local copy, which lives until DoFile returns.
	std::string strCopy = strText;
	auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(strCopy.data(), strCopy.size(), true, false));
	// The capture spans only DoFile, so m_strLog holds this run's log and replaces the previous
	// one.
	Testing::CLogCapture Capture;
	bool bResult = pEnvironment->DoFile(pStream, "test.js");
	m_strLog = Capture.Take();
	return bResult;
}

std::string JSTest::RunLog(const std::string& strText, CJSScriptEnvironment* pEnvironment)
{
	// The success flag is dropped; callers judge the run by its log.
	Run(strText, pEnvironment);
	return m_strLog;
}

Strong<CArgument> JSTest::Evaluate(const std::string& strText, CJSScriptEnvironment* pEnvironment)
{
	pEnvironment = pEnvironment != nullptr ? pEnvironment : m_pEnvironment;
	std::string strCopy = strText;
	auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(strCopy.data(), strCopy.size(), true, false));
	JSContext* pContext = m_pVM->GetContext();
	// Rooted so the completion value survives any collection between DoFile and its conversion.
	JS::RootedValue Result(pContext);
	Testing::CLogCapture Capture;
	bool bResult = pEnvironment->DoFile(pStream, "test.js", &Result);
	m_strLog = Capture.Take();
	// On failure m_strLog still holds the error text, which tests print with their assertions.
	if (!bResult)
		return {};
	// The conversion runs inside the environment's realm; one value is appended to Values, so
	// Get(0) is the result.
	JSAutoRealm Realm(pContext, pEnvironment->GetGlobal());
	CArgumentArray Values;
	if (!m_pVM->AddJSValue(&Values, pEnvironment, Result))
		return {};
	return Strong<CArgument>(Values.Get(0));
}

Strong<CFunction> JSTest::GetFunction(const char* szName, CJSScriptEnvironment* pEnvironment)
{
	// Evaluating the bare name yields the global of that name; an unknown name fails to evaluate,
	// and a value that is not a function also gives null.
	Strong<CArgument> pValue = Evaluate(szName, pEnvironment);
	if (pValue == nullptr || pValue->GetType() != ARGUMENT_FUNCTION)
		return {};
	return Strong<CFunction>(static_cast<CArgumentFunction*>(pValue.Get())->GetFunction());
}

int JSTest::Count(const std::string& strLog, const std::string& strText)
{
	int iCount = 0;
	// Searching resumes after each match, so matches never overlap: "aa" counts once in "aaa".
	for (size_t i = strLog.find(strText); i != std::string::npos; i = strLog.find(strText, i + strText.size()))
		iCount++;
	return iCount;
}

} // namespace Talvex3D::Testing
