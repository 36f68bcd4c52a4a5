// The engine's own script functions (colours, polygons, garbage collection, platform
// information and the reflection namespace), called through the tree as a binding calls them.

#include "NativeCallHelpers.h"

#include <Engine/CRC32Hash.h>
#include <Engine/OS.h>
#include <Engine/ScriptingNatives.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Talvex3D;
using namespace Talvex3D::Test;

namespace
{

// Script machine that records only garbage collection: each CollectGarbage call appends its id to
// the shared log, so the order of calls across machines can be checked. It defines nothing and
// makes no environment.
class CRecordingVM : public CScriptingVM
{
  public:
	CRecordingVM(CScripting* pScripting, std::vector<int>& Log, int iId)
	    : CScriptingVM(pScripting), m_Log(Log), m_iId(iId)
	{
	}
	bool DefineClasses() override
	{
		return true;
	}
	void CollectGarbage() override
	{
		m_Log.push_back(m_iId);
	}
	CScriptEnvironment* CreateEnvironment(const char*) override
	{
		return nullptr;
	}

  private:
	std::vector<int>& m_Log;
	int m_iId;
};

// A script function of some engine: it records its arguments and answers with set results.
class CFakeFunction : public CFunction
{
  public:
	// m_Seen is cleared first, so after any call it holds just that call's arguments; every
	// argument in m_Answer is added when a result list is given, and the call reports m_bSucceed.
	bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override
	{
		m_iCalls++;
		m_Seen.Clear();
		for (CArgument* pArgument : Arguments)
			m_Seen.Add(pArgument);
		if (pResults != nullptr)
			for (CArgument* pResult : m_Answer)
				pResults->Add(pResult);
		return m_bSucceed;
	}

	// Counts every call, whether through reflection or direct, which
	// FunctionsTravelAsObjectsAndCanBeCalled checks after a direct call.
	int m_iCalls = 0;
	bool m_bSucceed = true;
	CArgumentArray m_Seen;
	CArgumentArray m_Answer;
};

// An instance of the test class "Thing" (or of its subclass "SubThing").
class CThing : public CBaseObject
{
  public:
	// The class is set here so reflection can find the class's handlers; a null class makes an
	// object reflection does not know.
	CThing(ReflectedClass* pClass, int iValue) : m_iValue(iValue)
	{
		SetReflectedClass(pClass);
	}
	int m_iValue;
};

// Fixture that registers the engine natives into its own CScripting; the helpers find a function
// by name in a namespace and call it with no 'this'.
class ScriptingNativesTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		RegisterScriptingNatives(&m_Scripting);
		m_pFunctionClass = GetFunctionClass(&m_Scripting);
		ASSERT_NE(m_pFunctionClass, nullptr);
	}

	ReflectedNamespace* Namespace(const char* szName)
	{
		// Linear search by name; a missing namespace fails the test and returns the global one, so
		// the test goes on instead of dereferencing null.
		for (const auto& pNamespace : m_Scripting.m_Global.GetNamespaces())
			if (std::strcmp(pNamespace->GetName(), szName) == 0)
				return pNamespace.get();
		ADD_FAILURE() << "no namespace " << szName;
		return &m_Scripting.m_Global;
	}

	template <typename... TArgs>
	tNativeCall& CallIn(ReflectedNamespace* pNamespace, const char* szName, TArgs&&... Args)
	{
		ReflectedFunction* pFunction = FindFunction(pNamespace->GetFunctions(), szName);
		EXPECT_NE(pFunction, nullptr) << szName;
		// Each call replaces m_Call, so a returned reference lasts only until the next CallIn,
		// Call, Reflect or Get.
		m_Call = std::make_unique<tNativeCall>();
		if (pFunction != nullptr)
			CallNative(*m_Call, &m_Scripting, pFunction->m_Function, pFunction->m_pUser, nullptr,
			           std::forward<TArgs>(Args)...);
		return *m_Call;
	}

	// Calls a function of the global namespace.
	template <typename... TArgs> tNativeCall& Call(const char* szName, TArgs&&... Args)
	{
		return CallIn(&m_Scripting.m_Global, szName, std::forward<TArgs>(Args)...);
	}

	// Calls a function of the reflection namespace, where createFunction, call, clone, move and
	// tostring are registered.
	template <typename... TArgs> tNativeCall& Reflect(const char* szName, TArgs&&... Args)
	{
		return CallIn(Namespace("reflection"), szName, std::forward<TArgs>(Args)...);
	}

	// Reads a namespace property; every such property is expected to be read-only, and the getter
	// runs with no 'this'.
	tNativeCall& Get(const char* szNamespace, const char* szProperty)
	{
		ReflectedProperty* pProperty = Namespace(szNamespace)->GetProperty(szProperty);
		EXPECT_NE(pProperty, nullptr) << szNamespace << "." << szProperty;
		m_Call = std::make_unique<tNativeCall>();
		if (pProperty != nullptr)
		{
			EXPECT_TRUE(pProperty->IsReadOnly());
			CallNative(*m_Call, &m_Scripting, pProperty->m_Getter, pProperty->m_pUser, nullptr);
		}
		return *m_Call;
	}

	CScripting m_Scripting;
	ReflectedClass* m_pFunctionClass = nullptr;
	std::unique_ptr<tNativeCall> m_Call;
};

int64_t IntegerOf(const tNativeCall& Call)
{
	// -12345 marks a missing or non-numeric result, because 0 is a real answer here, as for
	// toColour of all zeros and modState.
	int64_t iValue = -12345;
	if (Call.Result() != nullptr && Call.Result()->IsNumber())
		Call.Result()->ToNumber(iValue);
	return iValue;
}

bool BooleanOf(const tNativeCall& Call)
{
	// Also fails the test when the result is not a boolean, showing the call's error text.
	EXPECT_EQ(Call.ResultType(), ARGUMENT_BOOLEAN) << Call.m_strError;
	return Call.ResultType() == ARGUMENT_BOOLEAN && static_cast<CArgumentBoolean*>(Call.Result())->m_bValue;
}

std::string StringOf(const tNativeCall& Call)
{
	// The fallback text cannot equal any expected answer, so a result of the wrong type fails the
	// comparison.
	return Call.Result() != nullptr && Call.Result()->IsString() ? Call.Result()->ToString() : "<not a string>";
}

} // namespace

TEST_F(ScriptingNativesTest, TreeShape)
{
	std::vector<std::string> Names;
	for (const auto& pNamespace : m_Scripting.m_Global.GetNamespaces())
		Names.push_back(pNamespace->GetName());
	// Namespaces are expected in exactly this order.
	EXPECT_EQ(Names, (std::vector<std::string>{"reflection", "module", "sdl", "platform"}));

	ReflectedNamespace* pModule = Namespace("module");
	// "module" is registered but has no functions, classes or properties.
	EXPECT_TRUE(pModule->GetFunctions().empty() && pModule->GetClasses().empty() && pModule->GetProperties().empty());
	EXPECT_STREQ(m_pFunctionClass->GetName(), "Function");
	// Function is the only class in reflection.
	EXPECT_EQ(Namespace("reflection")->GetClasses().size(), 1u);

	struct tEntry
	{
		ReflectedNamespace* m_pNamespace;
		const char* m_szName;
		const char* m_szSignature;
	};
	// Each signature string is compared verbatim with the one registered.
	for (const tEntry& Entry :
	     {tEntry{&m_Scripting.m_Global, "toColour", "iii|i"}, tEntry{&m_Scripting.m_Global, "inPoly", "z*"},
	      tEntry{&m_Scripting.m_Global, "collectAllGarbage", ""}, tEntry{Namespace("sdl"), "getModState", ""},
	      tEntry{Namespace("reflection"), "createFunction", "c"}, tEntry{Namespace("reflection"), "call", "x"},
	      tEntry{Namespace("reflection"), "clone", "x"}, tEntry{Namespace("reflection"), "move", "xx"},
	      tEntry{Namespace("reflection"), "tostring", "x"}})
	{
		ReflectedFunction* pFunction = FindFunction(Entry.m_pNamespace->GetFunctions(), Entry.m_szName);
		ASSERT_NE(pFunction, nullptr) << Entry.m_szName;
		EXPECT_STREQ(pFunction->m_Function.GetSignature(), Entry.m_szSignature) << Entry.m_szName;
	}
}

TEST_F(ScriptingNativesTest, ToColourPacksARGB)
{
	// Components pack as alpha, red, green and blue from the top byte down; with three arguments
	// alpha defaults to 0xFF, so 255,0,0 gives 0xFFFF0000. Results compare as int32_t because a
	// set top bit makes the script integer negative.
	EXPECT_EQ(IntegerOf(Call("toColour", 255, 0, 0)), static_cast<int32_t>(0xFFFF0000));
	EXPECT_EQ(Call("toColour", 255, 0, 0).ResultType(), ARGUMENT_INTEGER);
	// An explicit alpha of 0 overrides the default, and 1,2,3,4 puts the 4 on top: 0x04010203.
	EXPECT_EQ(IntegerOf(Call("toColour", 0, 0, 0, 0)), 0);
	EXPECT_EQ(IntegerOf(Call("toColour", 1, 2, 3, 4)), 0x04010203);
	// Worked: 0x1FF becomes red 0xFF, 0x102 and 0x103 become 02 and 03, and 0x180 becomes alpha
	// 0x80.
	EXPECT_EQ(IntegerOf(Call("toColour", 0x1FF, 0x102, 0x103, 0x180)), static_cast<int32_t>(0x80FF0203))
	    << "each component keeps its low 8 bits";
	// 10.9 is accepted as an integer and truncated to 10, red 0x0A.
	EXPECT_EQ(IntegerOf(Call("toColour", 10.9, 0, 0)), static_cast<int32_t>(0xFF0A0000));

	// Argument errors name the first bad position: a missing third, a string second, a string
	// fourth.
	EXPECT_EQ(Call("toColour", 255, 0).m_strError, "Expected integer for argument 3");
	EXPECT_EQ(Call("toColour", 255, "0", 0).m_strError, "Expected integer for argument 2");
	EXPECT_EQ(Call("toColour", 1, 2, 3, "4").m_strError, "Expected integer for argument 4");
}

TEST_F(ScriptingNativesTest, InPolyFollowsTheCrossingRule)
{
	// A 10 by 10 square with corners A to D.
	const CVector2D A(0, 0), B(10, 0), C(10, 10), D(0, 10);
	EXPECT_TRUE(BooleanOf(Call("inPoly", CVector2D(5, 5), A, B, C, D)));
	EXPECT_FALSE(BooleanOf(Call("inPoly", CVector2D(15, 5), A, B, C, D)));
	EXPECT_FALSE(BooleanOf(Call("inPoly", CVector2D(5, -1), A, B, C, D)));
	// The crossing rule treats the two vertical sides unevenly, so points on them give opposite
	// answers; the winding order makes no difference.
	EXPECT_FALSE(BooleanOf(Call("inPoly", CVector2D(0, 5), A, B, C, D))) << "left edge is outside";
	EXPECT_TRUE(BooleanOf(Call("inPoly", CVector2D(10, 5), A, B, C, D))) << "right edge is inside";
	EXPECT_TRUE(BooleanOf(Call("inPoly", CVector2D(5, 5), D, C, B, A))) << "either winding";

	// A concave outline: a U open at the top.
	const CVector2D U[] = {{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}};
	// (4.5, 6) lies in the notch between x = 3 and x = 6 above y = 3, outside the U; (1.5, 6) lies
	// in its left arm.
	EXPECT_FALSE(BooleanOf(Call("inPoly", CVector2D(4.5f, 6), U[0], U[1], U[2], U[3], U[4], U[5], U[6], U[7])));
	EXPECT_TRUE(BooleanOf(Call("inPoly", CVector2D(1.5f, 6), U[0], U[1], U[2], U[3], U[4], U[5], U[6], U[7])));

	// With no vertices, or with a single one, there is no area, so the answer is false.
	EXPECT_FALSE(BooleanOf(Call("inPoly", CVector2D(0, 0))));
	EXPECT_FALSE(BooleanOf(Call("inPoly", CVector2D(0, 0), CVector2D(0, 0))));

	// A two-element array mixing an integer and a double is accepted where a Vec2 is expected.
	CArgumentArray* pPoint = new CArgumentArray();
	pPoint->AddNumber(5);
	pPoint->AddNumber(5.0);
	EXPECT_TRUE(BooleanOf(Call("inPoly", pPoint, A, B, C, D))) << "two-number arrays are Vec2 too";

	// A string vertex is refused by its position; with no arguments at all the point itself is
	// reported missing.
	EXPECT_EQ(Call("inPoly", CVector2D(5, 5), A, "B", C).m_strError, "Expected Vector2D for argument 3");
	EXPECT_EQ(Call("inPoly").m_strError, "Expected Vector2D for argument 1");
}

TEST_F(ScriptingNativesTest, InPolyTakesAnyNumberOfVertices)
{
	// Builds the arguments by hand so the call can pass 1001 of them: the point, then 1000
	// vertices around the unit circle.
	CArgumentArray Arguments;
	Arguments.AddVector2D(CVector2D(0.5f, 0.25f));
	const int iVertices = 1000;
	for (int i = 0; i < iVertices; i++)
	{
		double dAngle = 2 * M_PI * i / iVertices;
		Arguments.AddVector2D(CVector2D(static_cast<float>(std::cos(dAngle)), static_cast<float>(std::sin(dAngle))));
	}
	ReflectedFunction* pFunction = FindFunction(m_Scripting.m_Global.GetFunctions(), "inPoly");
	CNativeState State;
	State.m_pScripting = &m_Scripting;
	State.m_pArguments = &Arguments;
	// The handler is called directly through its CNativeState, with the argument count given
	// explicitly instead of through CallNative.
	ASSERT_TRUE(pFunction->m_Function.Call(&State, static_cast<int>(Arguments.GetCount()), pFunction->m_pUser));
	ASSERT_EQ(State.m_RVal.GetCount(), 1u);
	// (0.5, 0.25) is about 0.56 from the centre, so it lies inside the circle.
	EXPECT_TRUE(static_cast<CArgumentBoolean*>(State.m_RVal[0])->m_bValue);

	// Moves the point in place to (0.9, 0.9), about 1.27 from the centre, reusing the vertex list.
	static_cast<CArgumentVector2D*>(Arguments[0])->m_Value = CVector2D(0.9f, 0.9f);
	CNativeState Outside;
	Outside.m_pArguments = &Arguments;
	ASSERT_TRUE(pFunction->m_Function.Call(&Outside, static_cast<int>(Arguments.GetCount()), pFunction->m_pUser));
	EXPECT_FALSE(static_cast<CArgumentBoolean*>(Outside.m_RVal[0])->m_bValue);
}

TEST_F(ScriptingNativesTest, CollectAllGarbageAsksEveryMachineInOrder)
{
	std::vector<int> Log;
	// Machines are keyed by the CRC32 of a name; the ids 1 to 3 follow the order in which they are
	// added, and the log must show that same order.
	m_Scripting.AddVM(CRC32Hash::GetHash("Squirrel", 8, false), new CRecordingVM(&m_Scripting, Log, 1));
	m_Scripting.AddVM(CRC32Hash::GetHash("Lua", 3, false), new CRecordingVM(&m_Scripting, Log, 2));
	m_Scripting.AddVM(CRC32Hash::GetHash("SpiderMonkey", 12, false), new CRecordingVM(&m_Scripting, Log, 3));
	tNativeCall& Result = Call("collectAllGarbage");
	EXPECT_TRUE(Result.m_bResult);
	// collectAllGarbage returns nothing.
	EXPECT_EQ(Result.m_Results.GetCount(), 0u);
	EXPECT_EQ(Log, (std::vector<int>{1, 2, 3}));
}

TEST_F(ScriptingNativesTest, PlatformInformation)
{
	// Expects a Linux build; both namespaces report the same name.
	EXPECT_EQ(StringOf(Get("platform", "name")), "Linux");
	EXPECT_EQ(StringOf(Get("sdl", "platform")), "Linux");
	EXPECT_EQ(IntegerOf(Get("platform", "modState")), 0);
	// getModState is registered in the sdl namespace only, not in the global one.
	EXPECT_EQ(FindFunction(m_Scripting.m_Global.GetFunctions(), "getModState"), nullptr) << "it lives in sdl only";
	EXPECT_EQ(IntegerOf(CallIn(Namespace("sdl"), "getModState")), 0);

	for (const char* szNamespace : {"platform", "sdl"})
	{
		// Ticks are compared as 32-bit integers, and the value read must lie between two direct
		// GetTicks readings taken before and after it.
		int64_t iBefore = static_cast<int32_t>(OS::GetTicks());
		tNativeCall& Ticks = Get(szNamespace, "ticks");
		EXPECT_EQ(Ticks.ResultType(), ARGUMENT_INTEGER);
		EXPECT_GE(IntegerOf(Ticks), iBefore);
		EXPECT_LE(IntegerOf(Ticks), static_cast<int32_t>(OS::GetTicks()));
	}
}

TEST_F(ScriptingNativesTest, FunctionsTravelAsObjectsAndCanBeCalled)
{
	// The function answers every call with a string and a number.
	auto pFunction = Strong<CFakeFunction>::Adopt(new CFakeFunction());
	pFunction->m_Answer.AddString("first");
	pFunction->m_Answer.AddNumber(2);

	// createFunction wraps a plain CFunction in an object of the Function class.
	tNativeCall& Created = Reflect("createFunction", new CArgumentFunction(pFunction));
	ASSERT_TRUE(Created.m_bResult) << Created.m_strError;
	ASSERT_EQ(Created.ResultType(), ARGUMENT_OBJECT);
	auto pObject = Strong<CBaseObject>(Created.Result()->ToObject());
	EXPECT_TRUE(m_pFunctionClass->IsInstance(pObject)) << "wrapped as a Function";

	// call passes the remaining arguments on, 7 as an integer and "eight" as a string.
	tNativeCall& Called = Reflect("call", pObject.Get(), 7, "eight");
	ASSERT_TRUE(Called.m_bResult) << Called.m_strError;
	EXPECT_EQ(Called.m_Results.GetCount(), 1u) << "only the first result comes back";
	EXPECT_EQ(StringOf(Called), "first");
	ASSERT_EQ(pFunction->m_Seen.GetCount(), 2u);
	EXPECT_EQ(pFunction->m_Seen[0]->GetType(), ARGUMENT_INTEGER);
	EXPECT_STREQ(pFunction->m_Seen[1]->ToString(), "eight");

	// The wrapper is a CFunction itself: a binding calls it like any other.
	CArgumentArray None;
	// Called directly with no result list, so m_Answer is not used; this is the second counted
	// call.
	EXPECT_TRUE(static_cast<CFunction*>(pObject.Get())->Call(None, nullptr));
	EXPECT_EQ(pFunction->m_iCalls, 2);

	// With no answers the reflected call succeeds with no results.
	pFunction->m_Answer.Clear();
	tNativeCall& Nothing = Reflect("call", pObject.Get());
	EXPECT_TRUE(Nothing.m_bResult);
	EXPECT_EQ(Nothing.m_Results.GetCount(), 0u);

	// A function that already carries the class is handed out as it is.
	auto pClassed = Strong<CFakeFunction>::Adopt(new CFakeFunction());
	// A function that already has the Function class is returned as the same object, not wrapped
	// again.
	pClassed->SetReflectedClass(m_pFunctionClass);
	tNativeCall& Same = Reflect("createFunction", new CArgumentFunction(pClassed));
	EXPECT_EQ(Same.Result()->ToObject(), pClassed.Get());
}

TEST_F(ScriptingNativesTest, FunctionMisuse)
{
	// Refused: a number, an empty function argument, a string, no argument at all, and an object
	// of another class.
	EXPECT_EQ(Reflect("createFunction", 5).m_strError, "Expected Function for argument 1");
	EXPECT_EQ(Reflect("createFunction", new CArgumentFunction()).m_strError, "Expected Function for argument 1");
	EXPECT_EQ(Reflect("call", "f").m_strError, "Expected Function for argument 1");
	EXPECT_EQ(Reflect("call").m_strError, "Expected Function for argument 1");
	auto pThing = Strong<CThing>::Adopt(new CThing(m_Scripting.m_Global.NewClass("Thing"), 1));
	EXPECT_EQ(Reflect("call", pThing.Get()).m_strError, "Expected Function for argument 1");

	auto pFunction = Strong<CFakeFunction>::Adopt(new CFakeFunction());
	pFunction->SetReflectedClass(m_pFunctionClass);
	// The failing function already carries the Function class, so the failure comes from the call
	// itself rather than from the argument check.
	pFunction->m_bSucceed = false;
	tNativeCall& Failed = Reflect("call", pFunction.Get());
	EXPECT_FALSE(Failed.m_bResult) << "a failed call is not reported as success";
	EXPECT_FALSE(Failed.m_strError.empty());
}

namespace
{

// Handlers of the test class "Thing"; they see 'this' and arguments as any native does.
bool FunctionThingToString(CNativeState* pState, int, void*)
{
	CBaseObject* pObject;
	// The handler fails if it cannot get the object it runs on.
	if (!pState->GetThis(nullptr, &pObject))
		return false;
	// Answers "Thing " followed by the value, e.g. "Thing 42".
	std::string strText = "Thing " + std::to_string(static_cast<CThing*>(pObject)->m_iValue);
	pState->ReturnString(strText.c_str());
	return true;
}

bool FunctionThingClone(CNativeState* pState, int, void*)
{
	CBaseObject* pObject;
	if (!pState->GetThis(nullptr, &pObject))
		return false;
	auto* pThing = static_cast<CThing*>(pObject);
	// The copy takes the original's class and value, so it is a new object with an equal value.
	auto* pCopy = new CThing(pThing->GetReflectedClass(), pThing->m_iValue);
	pState->ReturnObject(pCopy);
	// The handler gives up its own reference once the copy has been returned.
	pCopy->Release();
	return true;
}

bool FunctionThingMove(CNativeState* pState, int, void*)
{
	CBaseObject* pTarget;
	// The source is the first argument and the target is 'this': the value moves to the target and
	// the source is set to 0.
	CBaseObject* pSource = pState->CheckReferenceable(0);
	if (pSource == nullptr || !pState->GetThis(nullptr, &pTarget))
		return false;
	static_cast<CThing*>(pTarget)->m_iValue = static_cast<CThing*>(pSource)->m_iValue;
	static_cast<CThing*>(pSource)->m_iValue = 0;
	return true;
}

// Succeeds without a result, for the checks that need one.
bool FunctionReturnNothing(CNativeState*, int, void*)
{
	return true;
}

bool FunctionReturnNumber(CNativeState* pState, int, void*)
{
	// Returns a number where a string is expected.
	pState->ReturnNumber(5);
	return true;
}

bool FunctionFail(CNativeState* pState, int, void*)
{
	// The error text becomes the message the reflection call reports.
	return pState->Error("handler says no");
}

} // namespace

TEST_F(ScriptingNativesTest, ReflectionUsesTheClassHandlers)
{
	// Thing gets ToString, Clone and Move handlers; SubThing registers none of its own.
	ReflectedClass* pThingClass = m_Scripting.m_Global.NewClass("Thing");
	pThingClass->RegisterToString(FunctionThingToString);
	pThingClass->RegisterClone(FunctionThingClone);
	pThingClass->SetMove(ScriptFunction("move", "tx", FunctionThingMove), nullptr);
	ReflectedClass* pSubClass = m_Scripting.m_Global.NewClass("SubThing", pThingClass);

	auto pThing = Strong<CThing>::Adopt(new CThing(pThingClass, 42));
	EXPECT_EQ(StringOf(Reflect("tostring", pThing.Get())), "Thing 42");

	// clone returns a new object with the same value.
	tNativeCall& Cloned = Reflect("clone", pThing.Get());
	ASSERT_EQ(Cloned.ResultType(), ARGUMENT_OBJECT) << Cloned.m_strError;
	auto* pCopy = static_cast<CThing*>(Cloned.Result()->ToObject());
	EXPECT_NE(pCopy, pThing.Get());
	EXPECT_EQ(pCopy->m_iValue, 42);

	auto pOther = Strong<CThing>::Adopt(new CThing(pThingClass, 7));
	// move takes the target first: pThing goes from 42 to 7 and pOther from 7 to 0, and the call
	// answers true.
	tNativeCall& Moved = Reflect("move", pThing.Get(), pOther.Get());
	EXPECT_TRUE(BooleanOf(Moved));
	EXPECT_EQ(pThing->m_iValue, 7);
	EXPECT_EQ(pOther->m_iValue, 0);

	auto pSub = Strong<CThing>::Adopt(new CThing(pSubClass, 3));
	EXPECT_EQ(StringOf(Reflect("tostring", pSub.Get())), "Thing 3") << "a subclass uses its base's handler";
}

TEST_F(ScriptingNativesTest, ReflectionRefusals)
{
	// Bare has no handlers, and pClassless has no class at all.
	ReflectedClass* pBare = m_Scripting.m_Global.NewClass("Bare");
	auto pBareThing = Strong<CThing>::Adopt(new CThing(pBare, 1));
	auto pClassless = Strong<CThing>::Adopt(new CThing(nullptr, 1));

	struct tCase
	{
		const char* m_szFunction;
		const char* m_szError;
	};
	for (const tCase& Case : {tCase{"tostring", "Class doesn't implement ToString"},
	                          tCase{"clone", "Class is not cloneable"}, tCase{"move", "Class is not movable"}})
	{
		// The same checks hold for all three functions: the first argument must be an object, its
		// class must be known to reflection, and the class must have the handler.
		EXPECT_EQ(Reflect(Case.m_szFunction, 5, pBareThing.Get()).m_strError, "Expected Object for argument 1");
		EXPECT_EQ(Reflect(Case.m_szFunction).m_strError, "Expected Object for argument 1");
		EXPECT_EQ(Reflect(Case.m_szFunction, pClassless.Get(), pBareThing.Get()).m_strError,
		          "Class not part of reflection");
		tNativeCall& Missing = Reflect(Case.m_szFunction, pBareThing.Get(), pClassless.Get());
		EXPECT_EQ(Missing.m_strError, Case.m_szError);
		// GetError returns the same message after the call.
		EXPECT_EQ(std::string(GetError()), Case.m_szError) << "kept as the last-error text";
	}
	// move also needs an object as its second argument.
	EXPECT_EQ(Reflect("move", pBareThing.Get(), "x").m_strError, "Expected Object for argument 2");

	ReflectedClass* pOdd = m_Scripting.m_Global.NewClass("Odd");
	// Odd's move handler does nothing, so the refusal comes from the check that source and target
	// differ.
	pOdd->SetMove(ScriptFunction("move", "tx", FunctionReturnNothing), nullptr);
	auto pOddThing = Strong<CThing>::Adopt(new CThing(pOdd, 1));
	EXPECT_EQ(Reflect("move", pOddThing.Get(), pOddThing.Get()).m_strError, "Cannot move to same place");

	// Handlers that return nothing, or return a value of the wrong type, are reported as errors
	// instead of being passed on.
	pOdd->RegisterToString(FunctionReturnNothing);
	pOdd->RegisterClone(FunctionReturnNothing);
	EXPECT_EQ(Reflect("tostring", pOddThing.Get()).m_strError, "ToString didn't return anything");
	EXPECT_EQ(Reflect("clone", pOddThing.Get()).m_strError, "Clone didn't return anything");
	pOdd->RegisterToString(FunctionReturnNumber);
	EXPECT_EQ(Reflect("tostring", pOddThing.Get()).m_strError, "ToString didn't return a string");

	// A handler's own error message is passed through unchanged.
	pOdd->RegisterClone(FunctionFail);
	EXPECT_EQ(Reflect("clone", pOddThing.Get()).m_strError, "handler says no");
}
