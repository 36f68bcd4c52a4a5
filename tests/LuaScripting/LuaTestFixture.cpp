/*
 * Test natives and script classes are registered into the fixture's scripting registry, and each
 * native reaches per-test state through LuaFixture::s_pFixture, which the fixture constructor sets
 * and its destructor clears, so these natives may run only while a fixture is alive. Scripts get
 * plain functions that record, return, fail or call back into Lua, plus a class "Thing" with a
 * derived "SpecialThing". They also get a namespace "sub" with a second name. Class natives
 * receive their ReflectedClass as the user pointer, and GetThing uses it to check the 'this'
 * object before touching CThing fields.
 */
#include "LuaTestFixture.h"

#include <Engine/Error.h>
#include <Engine/ScriptingNatives.h>

namespace LuaTest
{

// Each argument is cloned so it outlives the call, and m_Captured keeps every call's arguments in
// order. The fixture destructor releases them.
static bool FunctionCapture(CNativeState* pState, int iCount, void*)
{
	for (int i = 0; i < iCount; i++)
		LuaFixture::s_pFixture->m_Captured.push_back(pState->GetArgument(i)->Clone());
	return true;
}

static bool FunctionGive(CNativeState* pState, int, void*)
{
	int iIndex;
	// When a Check call returns false, that false is passed straight back as the native's failure,
	// and the same pattern is used throughout.
	if (!pState->CheckNumber(0, iIndex))
		return false;
	std::vector<CArgument*>& given = LuaFixture::s_pFixture->m_Given;
	// Bounds are checked against m_Given, so with two given values give(2) or give(-1) raises "no
	// value 2" or "no value -1".
	if (iIndex < 0 || iIndex >= static_cast<int>(given.size()))
		return pState->Error("no value %d", iIndex);
	// A clone is returned so the stored value stays owned by m_Given.
	pState->Return(given[iIndex]->Clone());
	return true;
}

static bool FunctionSif(CNativeState* pState, int, void*)
{
	size_t iLength;
	int iValue;
	float fValue;
	if (pState->CheckString(0, &iLength) == nullptr || !pState->CheckNumber(1, iValue) ||
	    !pState->CheckNumber(2, fValue))
		return false;
	// The float is truncated toward zero before adding. For example, sif("abc", 4, 2.7) returns 3
	// + 4 + 2 = 9.
	pState->ReturnNumber(static_cast<int>(iLength) + iValue + static_cast<int>(fValue));
	return true;
}

static bool FunctionFail(CNativeState* pState, int, void*)
{
	// This native always fails, with the message "boom 42".
	return pState->Error("boom %d", 42);
}

// Returns the fixture's shared Thing (the same object on every call).
static bool FunctionShared(CNativeState* pState, int, void*)
{
	pState->ReturnObject(LuaFixture::s_pFixture->m_pShared);
	return true;
}

// Calls its function argument with (2, "x") and returns its result.
static bool FunctionCallBack(CNativeState* pState, int, void*)
{
	CFunction* pFunction = pState->CheckFunction(0);
	if (pFunction == nullptr)
		return false;
	CArgumentArray Arguments;
	Arguments.AddNumber(2);
	Arguments.AddString("x");
	CReturnValue Result;
	if (!pFunction->Call(Arguments, &Result))
		return pState->Error("callback failed");
	// If the script function returned nothing, this native returns nothing as well.
	if (CArgument* pResult = Result.GetReturnArgument())
		pState->Return(pResult->Clone());
	return true;
}

// The calling resource's address, as a number.
static bool FunctionWhoCalls(CNativeState* pState, int, void*)
{
	pState->ReturnNumber(static_cast<long>(reinterpret_cast<intptr_t>(pState->m_pResource)));
	return true;
}

static bool FunctionThingCreate(CNativeState* pState, int iCount, void* pUser)
{
	int iValue = 0;
	// The optional argument defaults to 0. For example, Thing() holds 0 and Thing(5) holds 5.
	if (iCount > 0 && !pState->CheckNumber(0, iValue))
		return false;
	// pUser is the class this constructor was registered with, so SpecialThing(...) creates an
	// object reflecting SpecialThing.
	auto* pThing = new CThing(static_cast<ReflectedClass*>(pUser), iValue);
	pState->ReturnObject(pThing);
	// The reference from construction is dropped once the object has been handed to the return
	// value.
	pThing->Release();
	return true;
}

static CThing* GetThing(CNativeState* pState, void* pUser)
{
	CBaseObject* pObject;
	// This returns null when GetThis rejects the object for the given class, and every class
	// native then fails.
	if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pObject))
		return nullptr;
	return static_cast<CThing*>(pObject);
}

static bool FunctionThingGetValue(CNativeState* pState, int, void* pUser)
{
	CThing* pThing = GetThing(pState, pUser);
	if (pThing == nullptr)
		return false;
	pState->ReturnNumber(pThing->m_iValue);
	return true;
}

static bool FunctionThingSetValue(CNativeState* pState, int, void* pUser)
{
	CThing* pThing = GetThing(pState, pUser);
	// The setter writes the script's number straight into m_iValue through CheckNumber.
	return pThing != nullptr && pState->CheckNumber(0, pThing->m_iValue);
}

static bool FunctionThingGetName(CNativeState* pState, int, void* pUser)
{
	if (GetThing(pState, pUser) == nullptr)
		return false;
	// The lookup only validates 'this'. The name is "thing" whatever the value.
	pState->ReturnString("thing");
	return true;
}

static bool FunctionThingAdd(CNativeState* pState, int, void* pUser)
{
	CThing* pThing = GetThing(pState, pUser);
	int iAmount;
	if (pThing == nullptr || !pState->CheckNumber(0, iAmount))
		return false;
	// For example, value 5 with add(3) stores 8 and returns 8.
	pThing->m_iValue += iAmount;
	pState->ReturnNumber(pThing->m_iValue);
	return true;
}

static bool FunctionThingToString(CNativeState* pState, int, void* pUser)
{
	CThing* pThing = GetThing(pState, pUser);
	if (pThing == nullptr)
		return false;
	// For example, value 7 gives "Thing 7".
	pState->ReturnString(("Thing " + std::to_string(pThing->m_iValue)).c_str());
	return true;
}

static bool FunctionSpecialTwice(CNativeState* pState, int, void* pUser)
{
	CThing* pThing = GetThing(pState, pUser);
	if (pThing == nullptr)
		return false;
	// For example, value 7 returns 14. m_iValue is left unchanged.
	pState->ReturnNumber(pThing->m_iValue * 2);
	return true;
}

static bool FunctionHello(CNativeState* pState, int, void*)
{
	pState->ReturnString("hello");
	return true;
}

static bool FunctionGetCounter(CNativeState* pState, int, void*)
{
	pState->ReturnNumber(LuaFixture::s_pFixture->m_iCounter);
	return true;
}

static bool FunctionSetCounter(CNativeState* pState, int, void*)
{
	return pState->CheckNumber(0, LuaFixture::s_pFixture->m_iCounter);
}

void LuaFixture::RegisterNatives(ReflectedNamespace* pGlobal)
{
	RegisterVectorNatives(pGlobal);
	pGlobal->RegisterFunction("capture", "x*", FunctionCapture);
	pGlobal->RegisterFunction("give", "i", FunctionGive);
	pGlobal->RegisterFunction("sif", "sif", FunctionSif);
	pGlobal->RegisterFunction("fail", "", FunctionFail);
	pGlobal->RegisterFunction("shared", "", FunctionShared);
	pGlobal->RegisterFunction("callBack", "c", FunctionCallBack);
	pGlobal->RegisterFunction("whoCalls", "", FunctionWhoCalls);
	// A namespace property passes nullptr where class properties pass their class. With no setter
	// given, globalCounter can only be read.
	pGlobal->AddProperty(nullptr, "globalCounter", ARGUMENT_INTEGER, FunctionGetCounter, nullptr);

	ReflectedClass* pThing = pGlobal->NewClass("Thing");
	pThing->RegisterConstructor("t|i", FunctionThingCreate, pThing);
	pThing->AddProperty(pThing, "value", ARGUMENT_INTEGER, FunctionThingGetValue, FunctionThingSetValue);
	pThing->AddProperty(pThing, "name", ARGUMENT_STRING, FunctionThingGetName, nullptr);
	pThing->RegisterFunction("add", "ti", FunctionThingAdd, pThing);
	pThing->RegisterToString(FunctionThingToString, pThing);

	// SpecialThing names Thing as its base but registers its own constructor, so created objects
	// carry the SpecialThing class, and twice() checks 'this' against pSpecial.
	ReflectedClass* pSpecial = pGlobal->NewClass("SpecialThing", pThing);
	pSpecial->RegisterConstructor("t|i", FunctionThingCreate, pSpecial);
	pSpecial->RegisterFunction("twice", "t", FunctionSpecialTwice, pSpecial);

	ReflectedNamespace* pSub = pGlobal->AddNamespace("sub");
	pSub->SetSecondName("alias");
	pSub->RegisterFunction("hello", "", FunctionHello);
	// sub.counter, sub.fixed and globalCounter all read m_iCounter. Only counter has a setter.
	pSub->AddProperty(nullptr, "counter", ARGUMENT_INTEGER, FunctionGetCounter, FunctionSetCounter);
	pSub->AddProperty(nullptr, "fixed", ARGUMENT_INTEGER, FunctionGetCounter, nullptr);
}

} // namespace LuaTest
