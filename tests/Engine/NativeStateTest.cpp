// The native call frame: argument checks with their error texts, 'this', results and the
// Stream helpers, seen the way a binding calls a native.

#include "ArgumentTestHelpers.h"

#include <Engine/ArgumentArray.h>
#include <Engine/Error.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/ScriptStream.h>
#include <Engine/Scripting.h>
#include <Engine/UnlimitedStream.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Talvex3D;

namespace
{

class NativeStateTest : public testing::Test
{
  protected:
	// Points the state at this fixture's scripting and argument array before each test. The checks
	// read their arguments through m_pArguments, and ReturnStream takes its class from the
	// scripting's global namespace.
	void SetUp() override
	{
		m_State.m_pScripting = &m_Scripting;
		m_State.m_pArguments = &m_Arguments;
	}

	// The error text after a failed check, which must also set the flag.
	std::string Failure()
	{
		// A check that returns false without raising the flag fails here. Clearing the flag
		// afterwards lets the next check in the same test start clean.
		EXPECT_TRUE(m_State.m_bHasError);
		m_State.m_bHasError = false;
		return g_szError;
	}

	CScripting m_Scripting;
	CArgumentArray m_Arguments;
	// Declared after the two members it points at; members are destroyed in reverse order, so the
	// state goes first.
	CNativeState m_State;
};

// Builds a nested array argument that holds only numbers, the form a vector can take when passed
// as a number list.
CArgumentArray* MakeArray(std::initializer_list<double> values)
{
	auto* pArray = new CArgumentArray();
	for (double d : values)
		pArray->AddNumber(d);
	return pArray;
}

} // namespace

// Runs without the fixture. A fresh state wipes the global error text set just before, and starts
// with no flag, no 'this' and an empty result list.
TEST(NativeState, ConstructionClearsTheLastError)
{
	SetError("stale");
	CNativeState State;
	EXPECT_STREQ(g_szError, "");
	EXPECT_FALSE(State.m_bHasError);
	EXPECT_EQ(State.GetThis(), nullptr);
	EXPECT_EQ(State.m_RVal.GetCount(), 0u);
}

TEST_F(NativeStateTest, ErrorSetsTheTextAndTheFlag)
{
	// Error formats like printf and returns false, so a native can end with return
	// pState->Error(...).
	EXPECT_FALSE(m_State.Error("bad %s %d", "thing", 3));
	EXPECT_EQ(Failure(), "bad thing 3");
	m_State.Error("%s", std::string(5000, 'x').c_str());
	EXPECT_EQ(Failure().size(), 1023u) << "cut to the last-error buffer";
}

TEST_F(NativeStateTest, ChecksOfScalars)
{
	m_Arguments.AddBoolean(true);    // 0
	m_Arguments.AddNumber(7.9);      // 1
	m_Arguments.AddString("text");   // 2
	m_Arguments.AddNumber(300);      // 3
	m_Arguments.AddNumber(-1.0f);    // 4
	// 2^40 is 1099511627776, which is beyond 32 bits, so the long and unsigned long reads below
	// show the value keeps its full width.
	m_Arguments.AddNumber(1L << 40); // 5

	bool b = false;
	EXPECT_TRUE(m_State.CheckBoolean(0, b));
	EXPECT_TRUE(b);
	int i = 0;
	EXPECT_TRUE(m_State.CheckNumber(1, i));
	EXPECT_EQ(i, 7) << "truncated toward zero";
	double d = 0;
	EXPECT_TRUE(m_State.CheckNumber(1, d));
	EXPECT_EQ(d, 7.9);
	float f = 0;
	EXPECT_TRUE(m_State.CheckNumber(3, f));
	EXPECT_EQ(f, 300.0f);
	unsigned char uc = 0;
	EXPECT_TRUE(m_State.CheckNumber(3, uc));
	// 300 is 256 + 44, so the unsigned char keeps 44: integer targets wrap instead of failing on
	// range.
	EXPECT_EQ(uc, 44) << "low 8 bits of 300";
	unsigned int ui = 0;
	// -1 read as an unsigned int wraps to 2^32 - 1, which is 4294967295.
	EXPECT_TRUE(m_State.CheckNumber(4, ui));
	EXPECT_EQ(ui, 4294967295u);
	long l = 0;
	EXPECT_TRUE(m_State.CheckNumber(5, l));
	EXPECT_EQ(l, 1L << 40);
	unsigned long ul = 0;
	EXPECT_TRUE(m_State.CheckNumber(5, ul));
	EXPECT_EQ(ul, 1UL << 40);
	size_t iLength = 0;
	EXPECT_STREQ(m_State.CheckString(2, &iLength), "text");
	EXPECT_EQ(iLength, 4u);
	EXPECT_FALSE(m_State.m_bHasError);
}

TEST_F(NativeStateTest, FailedChecksNameTheTypeAndTheArgument)
{
	// A string holding digits is still a string, so every numeric check against argument 0 must
	// fail rather than parse it.
	m_Arguments.AddString("7"); // 0
	m_Arguments.AddNumber(1);   // 1
	bool b;
	int i;
	unsigned char uc;
	double d;
	float f;
	CVector2D vec2;
	CVector3D vec3;
	CMatrix4x4 mat;
	CBaseObject* pObject;
	ReflectedClass* pWidget = m_Scripting.m_Global.NewClass("Widget");

	struct tCase
	{
		std::function<bool()> m_Check;
		const char* m_szError;
	};
	// Indexes are zero-based, but the error text counts from one: index 1 reads "argument 2" and
	// -1 reads "argument 0". Integer targets say "integer" and floating ones say "number". Indexes
	// 2 and 5 lie past the two arguments, and the nullable CheckClass at index 5 still fails, so a
	// missing argument does not count as null.
	const tCase cases[] = {
	    {[&] { return m_State.CheckBoolean(1, b); }, "Expected boolean for argument 2"},
	    {[&] { return m_State.CheckNumber(0, i); }, "Expected integer for argument 1"},
	    {[&] { return m_State.CheckNumber(0, uc); }, "Expected integer for argument 1"},
	    {[&] { return m_State.CheckNumber(0, d); }, "Expected number for argument 1"},
	    {[&] { return m_State.CheckNumber(2, f); }, "Expected number for argument 3"},
	    {[&] { return m_State.CheckString(1) != nullptr; }, "Expected string for argument 2"},
	    {[&] { return m_State.CheckString(-1) != nullptr; }, "Expected string for argument 0"},
	    {[&] { return m_State.CheckVector2D(0, vec2); }, "Expected Vector2D for argument 1"},
	    {[&] { return m_State.CheckVector3D(1, vec3); }, "Expected Vector3D for argument 2"},
	    {[&] { return m_State.CheckMatrix4x4(0, mat); }, "Expected Matrix4x4 for argument 1"},
	    {[&] { return m_State.CheckFunction(0) != nullptr; }, "Expected Function for argument 1"},
	    {[&] { return m_State.CheckReferenceable(1) != nullptr; }, "Expected Instance for argument 2"},
	    {[&] { return m_State.CheckClass(pWidget, 1, false, &pObject); }, "Expected Widget for argument 2"},
	    {[&] { return m_State.CheckClass(pWidget, 5, true, &pObject); }, "Expected Widget for argument 6"},
	    {[&] { return m_State.CheckStream(0) != nullptr; }, "Expected Stream for argument 1"},
	};
	for (const tCase& c : cases)
	{
		// The streamed text names the case when a check wrongly passes. Failure then compares the
		// text and resets the flag.
		EXPECT_FALSE(c.m_Check()) << c.m_szError;
		EXPECT_EQ(Failure(), c.m_szError);
	}
}

TEST_F(NativeStateTest, VectorsFromValuesOrNumberArrays)
{
	m_Arguments.Push(MakeArray({1, 2.5, 3}));
	m_Arguments.Push(MakeArray({1, 2}));
	auto* pMixed = MakeArray({1});
	pMixed->AddString("a");
	pMixed->AddNumber(3);
	m_Arguments.Push(pMixed);
	m_Arguments.AddVector3D(CVector3D(4, 5, 6));
	m_Arguments.AddVector2D(CVector2D(7, 8));

	CVector3D vec3;
	EXPECT_TRUE(m_State.CheckVector3D(0, vec3));
	EXPECT_EQ(vec3, CVector3D(1, 2.5f, 3));
	// The element count must match exactly: two numbers fail as a Vector3D, and three fail as a
	// Vector2D. A string element fails the whole array.
	EXPECT_FALSE(m_State.CheckVector3D(1, vec3));
	EXPECT_EQ(Failure(), "Expected Vector3D for argument 2");
	EXPECT_FALSE(m_State.CheckVector3D(2, vec3));
	EXPECT_EQ(Failure(), "Expected Vector3D for argument 3");
	EXPECT_TRUE(m_State.CheckVector3D(3, vec3));
	EXPECT_EQ(vec3, CVector3D(4, 5, 6));
	EXPECT_FALSE(m_State.CheckVector3D(4, vec3)) << "a Vector2D is not a Vector3D";
	Failure();

	CVector2D vec2;
	EXPECT_TRUE(m_State.CheckVector2D(1, vec2));
	EXPECT_EQ(vec2, CVector2D(1, 2));
	EXPECT_TRUE(m_State.CheckVector2D(4, vec2));
	EXPECT_EQ(vec2, CVector2D(7, 8));
	EXPECT_FALSE(m_State.CheckVector2D(0, vec2));
	EXPECT_EQ(Failure(), "Expected Vector2D for argument 1");
}

TEST_F(NativeStateTest, ObjectChecks)
{
	ReflectedClass* pBase = m_Scripting.m_Global.NewClass("Element");
	ReflectedClass* pDerived = m_Scripting.m_Global.NewClass("Vehicle", pBase);
	ReflectedClass* pOther = m_Scripting.m_Global.NewClass("Timer");
	auto* pObject = new CBaseObject();
	// Vehicle derives from Element, so the object passes a check for the base class and fails one
	// for Timer.
	pObject->SetReflectedClass(pDerived);
	m_Arguments.AddObject(pObject); // 0
	m_Arguments.AddUndefined();     // 1
	m_Arguments.AddNull();          // 2

	CBaseObject* pOut = nullptr;
	EXPECT_TRUE(m_State.CheckClass(pBase, 0, false, &pOut));
	EXPECT_EQ(pOut, pObject);
	EXPECT_FALSE(m_State.CheckClass(pOther, 0, true, &pOut));
	EXPECT_EQ(Failure(), "Expected Timer for argument 1");
	// pOut is preset so the next check proves it writes null rather than leaving the old pointer
	// in place.
	pOut = pObject;
	EXPECT_TRUE(m_State.CheckClass(pBase, 1, true, &pOut));
	EXPECT_EQ(pOut, nullptr) << "UNDEFINED is null when null is allowed";
	// A NULL argument passes only when null is allowed.
	EXPECT_TRUE(m_State.CheckClass(pBase, 2, true, &pOut));
	EXPECT_FALSE(m_State.CheckClass(pBase, 2, false, &pOut));
	EXPECT_EQ(Failure(), "Expected Element for argument 3");

	EXPECT_EQ(m_State.CheckReferenceable(0), pObject);
	pObject->Release();
}

TEST_F(NativeStateTest, FunctionCheck)
{
	struct CNullFunction : CFunction
	{
		bool Call(const CArgumentArray&, CReturnValue*) override
		{
			return true;
		}
	};
	auto* pFunction = new CNullFunction();
	m_Arguments.Push(new CArgumentFunction(pFunction));
	// There are two references: the one made by new and the one held by the argument that wraps
	// the function.
	EXPECT_EQ(pFunction->GetRefCount(), 2);
	EXPECT_EQ(m_State.CheckFunction(0), pFunction);
	m_State.ReturnFunction(pFunction);
	EXPECT_EQ(m_State.m_RVal.GetReturnArgument()->GetType(), ARGUMENT_FUNCTION);
	m_State.m_RVal.Clear();
	m_Arguments.Clear();
	// With the result and the arguments cleared, only the test's own reference remains.
	EXPECT_EQ(pFunction->GetRefCount(), 1);
	pFunction->Release();
}

TEST_F(NativeStateTest, ThisChecks)
{
	ReflectedClass* pBase = m_Scripting.m_Global.NewClass("Element");
	ReflectedClass* pOther = m_Scripting.m_Global.NewClass("Timer");
	CBaseObject* pOut = nullptr;
	// No 'this' has been set, so even a request with a nullptr class, which would accept any
	// class, fails.
	EXPECT_FALSE(m_State.GetThis(nullptr, &pOut));
	EXPECT_EQ(Failure(), "'this' is null");

	auto* pObject = new CBaseObject();
	m_State.SetThis(pObject);
	EXPECT_EQ(pObject->GetRefCount(), 1) << "'this' is held weakly";
	{
		// The capture records a failed assertion instead of stopping the test. An object with no
		// reflected class trips the assertion on pInstanceClass, and the type error is still
		// raised.
		Talvex3D::Test::CAssertCapture Capture;
		EXPECT_FALSE(m_State.GetThis(pBase, &pOut));
		EXPECT_EQ(Talvex3D::Test::CAssertCapture::Expressions(), std::vector<std::string>{"pInstanceClass"});
	}
	EXPECT_EQ(Failure(), "Element expected for 'this'");

	pObject->SetReflectedClass(pBase);
	EXPECT_TRUE(m_State.GetThis(pBase, &pOut));
	EXPECT_EQ(pOut, pObject);
	EXPECT_TRUE(m_State.GetThis(nullptr, &pOut));
	EXPECT_FALSE(m_State.GetThis(pOther, &pOut));
	EXPECT_EQ(Failure(), "Timer expected for 'this'");

	pObject->Release();
	// Releasing the last reference destroys the object, and the weak 'this' then reads null.
	EXPECT_EQ(m_State.GetThis(), nullptr) << "the weak 'this' clears when its object dies";
	EXPECT_FALSE(m_State.GetThis(nullptr, &pOut));
	EXPECT_EQ(Failure(), "'this' is null");
}

TEST_F(NativeStateTest, StreamsInAndOut)
{
	// Registering a class named Stream fills the global stream slot, which gives the returned
	// instance its class.
	m_Scripting.m_Global.NewClass("Stream");
	auto* pStream = new CUnlimitedStream();
	m_State.ReturnStream(pStream);
	m_State.ReturnStream(nullptr);
	ASSERT_EQ(m_State.m_RVal.GetCount(), 1u) << "a null stream returns nothing";
	// One reference is the test's, the other is held by the script instance that wraps the stream.
	EXPECT_EQ(pStream->GetRefCount(), 2);
	CArgument* pResult = m_State.m_RVal.GetReturnArgument();
	ASSERT_TRUE(pResult->IsObject());
	EXPECT_EQ(pResult->ToObject()->GetRefCount(), 1) << "the result holds the only reference to the instance";
	EXPECT_EQ(pResult->ToObject()->GetReflectedClass(), m_Scripting.m_Global.m_pStreamClass);

	m_Arguments.Add(pResult);
	EXPECT_EQ(m_State.CheckStream(0), pStream);
	static_cast<CScriptStream*>(pResult->ToObject())->Close();
	// After Close the instance no longer yields its stream. The check fails with "Stream closed"
	// rather than a type error, and the instance's reference is given back.
	EXPECT_EQ(m_State.CheckStream(0), nullptr);
	EXPECT_EQ(Failure(), "Stream closed");
	EXPECT_EQ(pStream->GetRefCount(), 1);
	pStream->Release();
}

TEST_F(NativeStateTest, Results)
{
	auto* pObject = new CBaseObject();
	m_State.ReturnNull();
	m_State.ReturnUndefined();
	m_State.ReturnBoolean(false);
	m_State.ReturnNumber(1);
	m_State.ReturnNumber(1L);
	m_State.ReturnNumber(1.0f);
	m_State.ReturnNumber(1.0);
	m_State.ReturnString("s");
	m_State.ReturnString("s", 1);
	m_State.ReturnBytes(nullptr, 0);
	m_State.ReturnVector2D(CVector2D());
	m_State.ReturnVector3D(CVector3D());
	m_State.ReturnMatrix4x4(CMatrix4x4());
	m_State.ReturnObject(pObject);
	m_State.ReturnObject(nullptr);
	m_State.Return(new CArgumentInteger(9));
	m_State.Return(nullptr);
	// Seventeen Return calls are made but sixteen entries are expected, so one call adds nothing.
	// Each entry's type code is compared in call order.
	const uint8_t rgExpected[] = {0, 12, 1, 4, 15, 5, 16, 2, 2, 21, 8, 9, 11, 7, 0, 4};
	ASSERT_EQ(m_State.m_RVal.GetCount(), std::size(rgExpected));
	for (size_t i = 0; i < std::size(rgExpected); i++)
		EXPECT_EQ(m_State.m_RVal[i]->GetType(), rgExpected[i]) << i;
	pObject->Release();
}
