// Script members declared over member functions: what scripts see of them (types, signatures,
// values) and the errors they give, word for word as hand-written natives give them.

#include <Engine/NativeBinding.h>

#include <Engine/Error.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace Talvex3D;

namespace
{

// The object every binding here is checked against. Its fields are public so tests can set them
// and read them directly. The defaults are level 7, off, range 1.5, label "probe" and no peer.
// Tests check that level is still 7 and the peer is still null to show that a failed call changed
// nothing.
class CProbe : public CBaseObject
{
  public:
	int32_t GetLevel() const
	{
		return m_iLevel;
	}
	void SetLevel(int32_t iLevel)
	{
		m_iLevel = iLevel;
	}
	// 200 does not fit a signed byte, so the test that reads it back as the integer 200 shows the
	// uint8_t result is widened as unsigned.
	uint8_t GetSmall() const
	{
		return 200;
	}
	bool IsOn() const
	{
		return m_bOn;
	}
	float GetRange() const
	{
		return m_fRange;
	}
	void SetRange(float fRange)
	{
		m_fRange = fRange;
	}
	const char* GetLabel() const
	{
		return m_szLabel;
	}
	// Always returns (1,2,3). It exists only so a getter of CVector3D can be declared and shown as
	// ARGUMENT_VECTOR3D.
	CVector3D GetSpot() const
	{
		return {1.0f, 2.0f, 3.0f};
	}
	CProbe* GetPeer() const
	{
		return m_pPeer;
	}
	void SetPeer(CProbe* pPeer)
	{
		m_pPeer = pPeer;
	}
	// m_iLevel * iBy is an integer product, then the float factor makes it a float, returned as
	// double. Example: level 42, iBy 2, fFactor 0.5 gives 42.0, as the namespace call in
	// GettersSettersAndMethodsReachTheObject expects.
	double Scale(int32_t iBy, float fFactor)
	{
		return m_iLevel * iBy * fFactor;
	}
	// The const pointer is cast away only so it can be stored as the peer. Bound as a method, this
	// object parameter refuses null ("Expected Probe for argument 1"), unlike the peer property's
	// setter.
	void Link(const CProbe* pOther, bool bOn)
	{
		m_pPeer = const_cast<CProbe*>(pOther);
		m_bOn = bOn;
	}

	int32_t m_iLevel = 7;
	bool m_bOn = false;
	float m_fRange = 1.5f;
	const char* m_szLabel = "probe";
	CProbe* m_pPeer = nullptr;
	// Written by AddHandler and read by the tests. The probe only keeps the function pointer and
	// never calls it.
	CFunction* m_pHandler = nullptr;
	// The resource that added the handler, taken from the call frame; IsOwner compares the caller
	// against it.
	CResource* m_pHandlerOwner = nullptr;
};

// Adds nothing. It exists so BindPropertyFor can bind CProbe members while accepting only a
// CChildProbe as 'this'.
class CChildProbe : public CProbe
{
};

// Free functions over a probe: the first parameter is the object.
int32_t DoubleLevel(const CProbe& Probe)
{
	// Used as a getter taking the object first. After SetHalfLevel stores 15 from 30, this reads
	// back 30.
	return Probe.m_iLevel * 2;
}
void SetHalfLevel(CProbe* pProbe, int32_t iLevel)
{
	// Integer division truncates toward zero: 30 gives 15, 31 gives 15 and -3 gives -1.
	pProbe->m_iLevel = iLevel / 2;
}
// What was given, as text: the name (with its length), the flags, the colour and the peer.
std::string Describe(CProbe& Probe, std::string_view strName, bool bA, bool bB, uint32_t uiColour, CProbe* pPeer)
{
	// The length comes from the string_view, so a zero byte inside the text counts. Example: "ab",
	// true, false, 7, null gives "ab/2 Ab 7 none". A peer equal to the probe itself shows as "
	// self".
	return std::string(strName) + "/" + std::to_string(strName.size()) + (bA ? " A" : " a") + (bB ? "B" : "b") + " " +
	       std::to_string(uiColour) +
	       (pPeer == nullptr  ? " none"
	        : pPeer == &Probe ? " self"
	                          : " other");
}

// The peer given (it must be given, but may be null) and a level.
std::string Pair(CProbe& Probe, Nullable<CProbe> pPeer, int32_t iLevel)
{
	// Bound as a method, its signature is "txi". A given null reaches here as nullptr ("none 3"),
	// while leaving the argument out fails before this body runs.
	return std::string(pPeer == nullptr ? "none " : pPeer == &Probe ? "self " : "other ") + std::to_string(iLevel);
}
// The probe and its peer, or null without a peer.
CArgumentArray* Linked(CProbe& Probe)
{
	// Without a peer the getter yields script null, not an empty array.
	if (Probe.m_pPeer == nullptr)
		return nullptr;
	// Each read builds a new array, with the probe first and its peer second; the test checks this
	// order at indices 0 and 1.
	auto* pArray = new CArgumentArray();
	pArray->AddObject(&Probe);
	pArray->AddObject(Probe.m_pPeer);
	return pArray;
}

// A handler kept by the probe: the name, the function and the resource that added it.
std::string AddHandler(CProbe& Probe, const char* szName, CFunction* pFunction, RunningCaller Resource)
{
	// The resource comes from the frame's m_pResource, not from a script argument: the signature
	// "tsc" has no letter for it.
	Probe.m_pHandler = pFunction;
	Probe.m_pHandlerOwner = Resource;
	return std::string(szName);
}
// Whether the calling resource added the handler.
bool IsOwner(const CProbe& Probe, Caller Resource)
{
	// A probe with no owner is never owned, so a null caller gives false. Otherwise the answer is
	// plain pointer equality with the stored resource.
	return Probe.m_pHandlerOwner != nullptr && Probe.m_pHandlerOwner == Resource;
}
// Fails with texts of its own: a level below zero, a label of "-".
Result<const char*> CheckedLabel(const CProbe& Probe, const char* szFallback)
{
	// Fail takes printf-style arguments: level -2 gives "level -2 is below zero". A null label
	// falls back to the given text.
	if (Probe.m_iLevel < 0)
		return Fail("level %d is below zero", Probe.m_iLevel);
	return Probe.m_szLabel != nullptr ? Probe.m_szLabel : szFallback;
}
Result<void> SetPositiveLevel(CProbe& Probe, int32_t iLevel)
{
	// Zero and negative levels are refused with this text, and the level is left unchanged; the
	// test checks that 5 stays after trying 0.
	if (iLevel <= 0)
		return Fail("Unable to set level");
	Probe.m_iLevel = iLevel;
	return {};
}
// The defaults that are not integers, as text.
std::string Place(CProbe&, int32_t iModel, const CVector3D& vecAt, float fRadius, const char* szTag)
{
	// Vector parts are cast to int. std::to_string of a float gives six decimals, so substr(0, 3)
	// keeps "3.5" from "3.500000" and "1.0" from "1.000000". A null tag is written as "null".
	return std::to_string(iModel) + " " + std::to_string(int(vecAt.x)) + "," + std::to_string(int(vecAt.y)) + "," +
	       std::to_string(int(vecAt.z)) + " " + std::to_string(fRadius).substr(0, 3) + " " +
	       (szTag == nullptr ? "null" : szTag);
}

// A function object that does nothing and always reports success. It only has to be a real
// CFunction so it can be passed as a script function argument.
class CNullFunction : public CFunction
{
  public:
	bool Call(const CArgumentArray&, CReturnValue*) override
	{
		return true;
	}
};

// Destroy only sets m_bStopped. FunctionsAndTheCaller calls it so that, from then on, a
// RunningCaller parameter refuses the call. DoFile always fails, so no script is ever run.
class CTestEnvironment : public CScriptEnvironment
{
  public:
	void Destroy() override
	{
		m_bStopped = true;
	}
	bool DoFile(Stream*, const char*) override
	{
		return false;
	}
};

} // namespace

// These names appear in the errors, as in "Probe expected for 'this'" and "Expected Probe for
// argument 1". An explicit specialization must be declared from a namespace that encloses
// Talvex3D, so the anonymous namespace is closed around them.
template <> inline constexpr const char* Talvex3D::ScriptClassName<CProbe> = "Probe";
template <> inline constexpr const char* Talvex3D::ScriptClassName<CChildProbe> = "ChildProbe";

namespace
{

using tFill = std::function<void(CArgumentArray&)>;

// Calls natives as a binding would: 'this', the arguments, then the result or the error.
class NativeBindingTest : public testing::Test
{
  protected:
	// Each test gets its own class to bind into and two fresh probes with the default field
	// values.
	NativeBindingTest() : m_Class("Probe", nullptr)
	{
		m_pProbe = Strong<CProbe>::Adopt(new CProbe);
		m_pOther = Strong<CProbe>::Adopt(new CProbe);
	}

	// Fill adds the arguments.
	bool Call(const ScriptFunction& Function, CBaseObject* pThis, const tFill& Fill = nullptr, void* pUser = nullptr)
	{
		// A new frame and argument list for each call discard the last call's result and error.
		// Because the old state is destroyed here, a pointer from Result() is good only until the
		// next Call.
		m_pState = std::make_unique<CNativeState>();
		m_pArguments = std::make_unique<CArgumentArray>();
		if (Fill)
			Fill(*m_pArguments);
		// The resource and environment come from fixture fields, which a test sets before calling,
		// as FunctionsAndTheCaller does.
		m_pState->m_pArguments = m_pArguments.get();
		m_pState->m_pResource = m_pResource;
		m_pState->m_pEnvironment = m_pEnvironment;
		m_pState->SetThis(pThis);
		// The count is passed apart from the array, as a binding passes it. An empty Fill gives 0,
		// which tests use to leave out required arguments.
		bool bResult = Function.Call(m_pState.get(), int(m_pArguments->GetCount()), pUser);
		// g_szError is read only when the call failed. It is copied, so the text stays the same
		// after later calls.
		m_strError = bResult ? "" : g_szError;
		return bResult;
	}
	CArgument* Result() const
	{
		// After a failing call this is null, as ResultsFailWithTheirOwnText checks.
		return m_pState->m_RVal.GetReturnArgument();
	}

	ReflectedClass m_Class;
	Strong<CProbe> m_pProbe;
	Strong<CProbe> m_pOther;
	std::unique_ptr<CArgumentArray> m_pArguments;
	std::unique_ptr<CNativeState> m_pState;
	std::string m_strError;
	CResource* m_pResource = nullptr;
	const CScriptEnvironment* m_pEnvironment = nullptr;
};

// The adders are copied into the returned function, so it can run after the vector passed in is
// gone. They run in order, so the first adder becomes argument 1.
tFill Arguments(std::vector<tFill> Adders)
{
	return [Adders](CArgumentArray& Array) {
		for (const tFill& Add : Adders)
			Add(Array);
	};
}

} // namespace

TEST_F(NativeBindingTest, DeclarationsGiveTypesSignaturesAndReadOnly)
{
	struct tCase
	{
		ReflectedProperty* m_pProperty;
		uint8_t m_iType;
		bool m_bReadOnly;
	};
	// A binding given a setter is writable; a getter alone is read-only.
	const tCase Cases[] = {
	    {BindProperty<&CProbe::GetLevel, &CProbe::SetLevel>(&m_Class, "level"), ARGUMENT_INTEGER, false},
	    {BindProperty<&CProbe::IsOn>(&m_Class, "on"), ARGUMENT_BOOLEAN, true},
	    {BindProperty<&CProbe::GetRange, &CProbe::SetRange>(&m_Class, "range"), ARGUMENT_FLOAT, false},
	    {BindProperty<&CProbe::GetLabel>(&m_Class, "label"), ARGUMENT_STRING, true},
	    {BindProperty<&CProbe::GetSpot>(&m_Class, "spot"), ARGUMENT_VECTOR3D, true},
	    {BindProperty<&CProbe::GetPeer, &CProbe::SetPeer>(&m_Class, "peer"), ARGUMENT_OBJECT, false},
	};
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_pProperty->GetName());
		EXPECT_EQ(Case.m_pProperty->m_iType, Case.m_iType);
		EXPECT_EQ(Case.m_pProperty->IsReadOnly(), Case.m_bReadOnly);
	}
	// On a class, 't' (the object) comes first, then one letter per parameter: i for an integer, f
	// for a float, x for an object and b for a boolean.
	EXPECT_STREQ(BindMethod<&CProbe::Scale>(&m_Class, "scale")->m_Function.GetSignature(), "tif");
	EXPECT_STREQ(BindMethod<&CProbe::Link>(&m_Class, "link")->m_Function.GetSignature(), "txb");
	ReflectedNamespace Namespace;
	// On a namespace there is no 't', because the object arrives as the user pointer instead of as
	// 'this'.
	EXPECT_STREQ(BindMethod<&CProbe::Scale>(&Namespace, "scale")->m_Function.GetSignature(), "if");
}

TEST_F(NativeBindingTest, GettersSettersAndMethodsReachTheObject)
{
	ReflectedProperty* pLevel = BindProperty<&CProbe::GetLevel, &CProbe::SetLevel>(&m_Class, "level");
	ASSERT_TRUE(Call(pLevel->m_Setter, m_pProbe, Arguments({[](CArgumentArray& A) { A.AddNumber(42.9); }})));
	EXPECT_EQ(m_pProbe->m_iLevel, 42); // an integer truncates toward zero
	ASSERT_TRUE(Call(pLevel->m_Getter, m_pProbe));
	EXPECT_EQ(Result()->GetNumber<int>(), 42);

	ASSERT_TRUE(Call(BindProperty<&CProbe::GetSmall>(&m_Class, "small")->m_Getter, m_pProbe));
	EXPECT_EQ(Result()->GetType(), ARGUMENT_INTEGER);
	EXPECT_EQ(Result()->GetNumber<int>(), 200);

	ASSERT_TRUE(Call(BindProperty<&CProbe::GetLabel>(&m_Class, "label")->m_Getter, m_pProbe));
	EXPECT_STREQ(Result()->ToString(), "probe");
	// A null char* result becomes script null rather than an empty string.
	m_pProbe->m_szLabel = nullptr;
	ASSERT_TRUE(Call(BindProperty<&CProbe::GetLabel>(&m_Class, "label")->m_Getter, m_pProbe));
	EXPECT_TRUE(Result()->IsNull());

	// An object property takes null; a method's object argument does not.
	ReflectedProperty* pPeer = BindProperty<&CProbe::GetPeer, &CProbe::SetPeer>(&m_Class, "peer");
	// A raw pointer is taken once, so the lambdas below can capture it by reference.
	CProbe* pOther = m_pOther;
	ASSERT_TRUE(Call(pPeer->m_Setter, m_pProbe, Arguments({[&](CArgumentArray& A) { A.AddObject(pOther); }})));
	EXPECT_EQ(m_pProbe->m_pPeer, pOther);
	ASSERT_TRUE(Call(pPeer->m_Getter, m_pProbe));
	EXPECT_EQ(Result()->ToObject(), pOther);
	// The property setter accepts null and clears the peer; ErrorsAreWordedAsTheCallFrameWordsThem
	// shows Link refusing the same null.
	ASSERT_TRUE(Call(pPeer->m_Setter, m_pProbe, Arguments({[](CArgumentArray& A) { A.AddNull(); }})));
	EXPECT_EQ(m_pProbe->m_pPeer, nullptr);

	ReflectedFunction* pLink = BindMethod<&CProbe::Link>(&m_Class, "link");
	ASSERT_TRUE(Call(
	    pLink->m_Function, m_pProbe,
	    Arguments({[&](CArgumentArray& A) { A.AddObject(pOther); }, [](CArgumentArray& A) { A.AddBoolean(true); }})));
	EXPECT_EQ(m_pProbe->m_pPeer, pOther);
	EXPECT_TRUE(m_pProbe->m_bOn);

	// On a namespace the object is the user pointer.
	ReflectedNamespace Namespace;
	ReflectedFunction* pScale = BindMethod<&CProbe::Scale>(&Namespace, "scale");
	// 'this' is null and the probe travels as pUser. The level is 42 from the setter above, so 42
	// * 2 * 0.5 = 42.0.
	ASSERT_TRUE(
	    Call(pScale->m_Function, nullptr,
	         Arguments({[](CArgumentArray& A) { A.AddNumber(2); }, [](CArgumentArray& A) { A.AddNumber(0.5); }}),
	         m_pProbe.Get()));
	EXPECT_DOUBLE_EQ(Result()->GetNumber<double>(), 42.0);
}

TEST_F(NativeBindingTest, ErrorsAreWordedAsTheCallFrameWordsThem)
{
	ReflectedProperty* pLevel = BindProperty<&CProbe::GetLevel, &CProbe::SetLevel>(&m_Class, "level");
	ReflectedFunction* pLink = BindMethod<&CProbe::Link>(&m_Class, "link");
	ReflectedFunction* pScale = BindMethod<&CProbe::Scale>(&m_Class, "scale");
	Strong<CBaseObject> pStranger = Strong<CBaseObject>::Adopt(new CBaseObject);
	CProbe* pOther = m_pOther;
	struct tCase
	{
		const ScriptFunction* m_pFunction;
		CBaseObject* m_pThis;
		tFill m_Fill;
		const char* m_szError;
	};
	// Argument numbers count from 1 and leave out 'this'. A missing argument is worded the same as
	// a wrong one. A float parameter asks for a "number", not a "float".
	const tCase Cases[] = {
	    {&pLevel->m_Getter, nullptr, {}, "'this' is null"},
	    {&pLevel->m_Getter, pStranger, {}, "Probe expected for 'this'"},
	    {&pLevel->m_Setter, m_pProbe, Arguments({[](CArgumentArray& A) { A.AddString("x"); }}),
	     "Expected integer for argument 1"},
	    {&pLevel->m_Setter, m_pProbe, {}, "Expected integer for argument 1"},
	    {&pLink->m_Function, m_pProbe, Arguments({[](CArgumentArray& A) { A.AddNull(); }}),
	     "Expected Probe for argument 1"},
	    {&pLink->m_Function, m_pProbe, Arguments({[&](CArgumentArray& A) { A.AddObject(pStranger); }}),
	     "Expected Probe for argument 1"},
	    {&pLink->m_Function, m_pProbe, Arguments({[&](CArgumentArray& A) { A.AddObject(pOther); }}),
	     "Expected boolean for argument 2"},
	    {&pScale->m_Function, m_pProbe,
	     Arguments({[](CArgumentArray& A) { A.AddNumber(1); }, [](CArgumentArray& A) { A.AddBoolean(true); }}),
	     "Expected number for argument 2"},
	};
	// Each case runs on a fresh frame, so an error from one case cannot carry into the next.
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szError);
		EXPECT_FALSE(Call(*Case.m_pFunction, Case.m_pThis, Case.m_Fill));
		EXPECT_EQ(m_strError, Case.m_szError);
	}
	// Nothing reached the object.
	EXPECT_EQ(m_pProbe->m_iLevel, 7);
	// Both checks come after every case has run, so they show that no case reached the object.
	EXPECT_EQ(m_pProbe->m_pPeer, nullptr);
}

TEST_F(NativeBindingTest, FieldsReadAndWriteAndBaseMembersAskForTheDerivedClass)
{
	// One field serves as both getter and setter, and its declared type comes from the field's
	// float type.
	ReflectedProperty* pField = BindProperty<&CProbe::m_fRange, &CProbe::m_fRange>(&m_Class, "rangeField");
	EXPECT_EQ(pField->m_iType, ARGUMENT_FLOAT);
	ASSERT_TRUE(Call(pField->m_Setter, m_pProbe, Arguments({[](CArgumentArray& A) { A.AddNumber(4.25); }})));
	EXPECT_FLOAT_EQ(m_pProbe->m_fRange, 4.25f);
	ASSERT_TRUE(Call(pField->m_Getter, m_pProbe));
	EXPECT_DOUBLE_EQ(Result()->GetNumber<double>(), 4.25);
	// A field bound without a setter is read-only, as a getter alone is.
	EXPECT_TRUE(BindProperty<&CProbe::m_bOn>(&m_Class, "onField")->IsReadOnly());

	// A field read, a member function written; declared by the base, bound for the derived class.
	ReflectedProperty* pChild =
	    BindPropertyFor<CChildProbe, &CProbe::m_iLevel, &CProbe::SetLevel>(&m_Class, "childLevel");
	Strong<CChildProbe> pChildProbe = Strong<CChildProbe>::Adopt(new CChildProbe);
	// Writing goes through CProbe::SetLevel while reading uses the field directly; -3 round-trips
	// through both.
	ASSERT_TRUE(Call(pChild->m_Setter, pChildProbe, Arguments({[](CArgumentArray& A) { A.AddNumber(-3); }})));
	ASSERT_TRUE(Call(pChild->m_Getter, pChildProbe));
	EXPECT_EQ(Result()->GetNumber<int>(), -3);
	// A plain CProbe has the field but is refused, because this property was bound for
	// CChildProbe.
	EXPECT_FALSE(Call(pChild->m_Getter, m_pProbe));
	EXPECT_EQ(m_strError, "ChildProbe expected for 'this'");
	EXPECT_FALSE(Call(pChild->m_Setter, m_pProbe, Arguments({[](CArgumentArray& A) { A.AddNumber(1); }})));
	// The refused setter left the default 7 in place.
	EXPECT_EQ(m_pProbe->m_iLevel, 7);
}

TEST_F(NativeBindingTest, FreeFunctionsTakeTheObjectFirst)
{
	// Both free functions take the probe as their first parameter; the declared type comes from
	// DoubleLevel's int32_t result.
	ReflectedProperty* pLevel = BindProperty<&DoubleLevel, &SetHalfLevel>(&m_Class, "doubled");
	EXPECT_EQ(pLevel->m_iType, ARGUMENT_INTEGER);
	ASSERT_TRUE(Call(pLevel->m_Setter, m_pProbe, Arguments({[](CArgumentArray& A) { A.AddNumber(30); }})));
	EXPECT_EQ(m_pProbe->m_iLevel, 15);
	ASSERT_TRUE(Call(pLevel->m_Getter, m_pProbe));
	EXPECT_EQ(Result()->GetNumber<int>(), 30);
	// A null 'this' is refused before DoubleLevel could dereference its reference.
	EXPECT_FALSE(Call(pLevel->m_Getter, nullptr));
	EXPECT_EQ(m_strError, "'this' is null");

	// On a namespace the user pointer is the object.
	ReflectedNamespace Namespace;
	ReflectedFunction* pDoubled = BindMethod<&DoubleLevel>(&Namespace, "doubled");
	// DoubleLevel's only parameter is the object, which a namespace takes from the user pointer,
	// so there is nothing left to declare.
	EXPECT_STREQ(pDoubled->m_Function.GetSignature(), "");
	ASSERT_TRUE(Call(pDoubled->m_Function, nullptr, {}, m_pProbe.Get()));
	// The level is 15 from the setter call above, so doubling it gives 30.
	EXPECT_EQ(Result()->GetNumber<int>(), 30);
}

TEST_F(NativeBindingTest, OptionalArgumentsTakeTheirDefaultsWhenLeftOut)
{
	ReflectedNamespace Namespace;
	// Defaults fill the trailing parameters from the end, and '|' marks where the optional ones
	// begin. Four defaults here make "s|bbix"; three with OptionalOrNull make "sb|bix".
	ReflectedFunction* pLeftOut = BindMethod<&Describe, Optional<true, false, 7u, nullptr>>(&Namespace, "describe");
	ReflectedFunction* pOrNull =
	    BindMethod<&Describe, OptionalOrNull<false, 9u, nullptr>>(&Namespace, "describeOrNull");
	EXPECT_STREQ(pLeftOut->m_Function.GetSignature(), "s|bbix");
	EXPECT_STREQ(pOrNull->m_Function.GetSignature(), "sb|bix");
	// On a class, a single default covers only the last parameter, giving "tsbbi|x".
	ReflectedFunction* pMethod = BindMethod<&Describe, Optional<nullptr>>(&m_Class, "d");
	EXPECT_STREQ(pMethod->m_Function.GetSignature(), "tsbbi|x");

	CProbe* pSelf = m_pProbe;
	CProbe* pOther = m_pOther;
	auto Text = [](const char* szText) { return [szText](CArgumentArray& A) { A.AddString(szText); }; };
	auto Boolean = [](bool bValue) { return [bValue](CArgumentArray& A) { A.AddBoolean(bValue); }; };
	auto Number = [](double dValue) { return [dValue](CArgumentArray& A) { A.AddNumber(dValue); }; };
	auto Null = [](CArgumentArray& A) { A.AddNull(); };
	auto Object = [](CProbe* pProbe) { return [pProbe](CArgumentArray& A) { A.AddObject(pProbe); }; };
	struct tCase
	{
		ReflectedFunction* m_pFunction;
		tFill m_Fill;
		const char* m_szResult; // null: the call fails with m_szError
		const char* m_szError;
	};
	// Trace of the first case: only "ab" is given, so bA defaults to true ("A"), bB to false
	// ("b"), the colour to 7 and the peer to null ("none").
	const tCase Cases[] = {
	    {pLeftOut, Arguments({Text("ab")}), "ab/2 Ab 7 none", nullptr},
	    {pLeftOut, Arguments({Text("ab"), Boolean(false), Boolean(true)}), "ab/2 aB 7 none", nullptr},
	    {pLeftOut, Arguments({Text("ab"), Boolean(true), Boolean(true), Number(3), Object(pOther)}), "ab/2 AB 3 other",
	     nullptr},
	    // Left out is not null: a null given is checked like any value, and only an object takes it.
	    {pLeftOut, Arguments({Text("ab"), Null}), nullptr, "Expected boolean for argument 2"},
	    {pLeftOut, Arguments({Text("ab"), Boolean(true), Boolean(true), Number(3), Null}), "ab/2 AB 3 none", nullptr},
	    {pLeftOut, Arguments({Text("ab"), Boolean(true), Text("x")}), nullptr, "Expected boolean for argument 3"},
	    {pLeftOut, Arguments({Text("ab"), Boolean(true), Boolean(true), Number(3), Number(1)}), nullptr,
	     "Expected Probe for argument 5"},
	    {pLeftOut, {}, nullptr, "Expected string for argument 1"},
	    // Null counts as left out.
	    {pOrNull, Arguments({Text("ab"), Boolean(true), Null, Null, Object(pSelf)}), "ab/2 Ab 9 self", nullptr},
	    {pOrNull, Arguments({Text("ab"), Boolean(true), Null, Text("red")}), nullptr,
	     "Expected integer for argument 4"},
	    {pOrNull, Arguments({Text("ab")}), nullptr, "Expected boolean for argument 2"},
	};
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szResult != nullptr ? Case.m_szResult : Case.m_szError);
		// Every case passes a null 'this' and the probe as the user pointer, as namespace
		// functions need.
		bool bResult = Call(Case.m_pFunction->m_Function, nullptr, Case.m_Fill, m_pProbe.Get());
		if (Case.m_szResult != nullptr)
		{
			ASSERT_TRUE(bResult) << m_strError;
			EXPECT_STREQ(Result()->ToString(), Case.m_szResult);
		}
		else
		{
			EXPECT_FALSE(bResult);
			EXPECT_EQ(m_strError, Case.m_szError);
		}
	}

	// The text keeps its length past a zero byte.
	ASSERT_TRUE(Call(pLeftOut->m_Function, nullptr, Arguments({[](CArgumentArray& A) { A.AddString("a\0b", 3); }}),
	                 m_pProbe.Get()));
	size_t iLength = 0;
	// Reading the length alongside the text lets the comparison go past the zero byte, which a
	// plain C string would cut short.
	const char* szResult = Result()->ToString(&iLength);
	EXPECT_EQ(std::string(szResult, iLength), std::string("a\0b/3 Ab 7 none", 15));
}

// A value class is held by scripts in a CObjectValue: members reach its value, and a result of
// the same class is a new instance of the class of 'this', not the vector argument type.
TEST_F(NativeBindingTest, ValueClassesReachTheHeldValue)
{
	ReflectedClass Vec3("Vec3", nullptr);
	// A field of CVector3D is bound directly; 'this' must then be a CObjectValue holding that
	// type.
	ReflectedProperty* pX = BindProperty<&CVector3D::x, &CVector3D::x>(&Vec3, "x");
	ReflectedFunction* pCross = BindMethod<&CVector3D::CrossProduct>(&Vec3, "crossProduct");
	ReflectedFunction* pDot = BindMethod<&CVector3D::DotProduct>(&Vec3, "dotProduct");
	EXPECT_EQ(pX->m_iType, ARGUMENT_FLOAT);
	// 'v' stands for the vector argument of CrossProduct.
	EXPECT_STREQ(pCross->m_Function.GetSignature(), "tv");
	auto pValue = Strong<CObjectValue<CVector3D>>::Adopt(new CObjectValue<CVector3D>(&Vec3, CVector3D(1, 0, 0)));
	auto Y = [](CArgumentArray& A) { A.AddVector3D(CVector3D(0, 1, 0)); };

	// Writing x = 2 changes the held value in place, from (1,0,0) to (2,0,0).
	ASSERT_TRUE(Call(pX->m_Setter, pValue, Arguments({[](CArgumentArray& A) { A.AddNumber(2.0); }})));
	EXPECT_EQ(pValue->m_Value, CVector3D(2, 0, 0));
	ASSERT_TRUE(Call(pX->m_Getter, pValue));
	EXPECT_DOUBLE_EQ(Result()->GetNumber<double>(), 2.0);
	// (2,0,0) · (0,1,0) = 0.
	ASSERT_TRUE(Call(pDot->m_Function, pValue, Arguments({Y})));
	EXPECT_DOUBLE_EQ(Result()->GetNumber<double>(), 0.0);

	// (2,0,0) × (0,1,0) = (0·0 − 0·1, 0·0 − 2·0, 2·1 − 0·0) = (0,0,2). The result is a new Vec3
	// object, and the original value is left unchanged.
	ASSERT_TRUE(Call(pCross->m_Function, pValue, Arguments({Y})));
	ASSERT_TRUE(Result()->IsObject());
	auto* pResult = dynamic_cast<CObjectValue<CVector3D>*>(Result()->ToObject());
	ASSERT_NE(pResult, nullptr);
	EXPECT_NE(pResult, pValue.Get());
	EXPECT_EQ(pResult->GetReflectedClass(), &Vec3);
	EXPECT_EQ(pResult->m_Value, CVector3D(0, 0, 2));
	EXPECT_EQ(pValue->m_Value, CVector3D(2, 0, 0));

	ReflectedClass Vec2("Vec2", nullptr);
	auto pOther = Strong<CObjectValue<CVector2D>>::Adopt(new CObjectValue<CVector2D>(&Vec2, CVector2D(1, 2)));
	// A value of another class and an unrelated object are both refused with the same text.
	for (CBaseObject* pThis : {static_cast<CBaseObject*>(pOther.Get()), static_cast<CBaseObject*>(m_pProbe.Get())})
	{
		EXPECT_FALSE(Call(pCross->m_Function, pThis, Arguments({Y})));
		EXPECT_EQ(m_strError, "Vec3 expected for 'this'");
	}
	EXPECT_FALSE(Call(pX->m_Getter, nullptr));
	EXPECT_EQ(m_strError, "'this' is null");
}

namespace
{

TEST_F(NativeBindingTest, NullableObjectsAndArrayResults)
{
	// A Nullable object gets the same 'x' as a plain one; it differs only in accepting null.
	ReflectedFunction* pPair = BindMethod<&Pair>(&m_Class, "pair");
	EXPECT_STREQ(pPair->m_Function.GetSignature(), "txi");
	CProbe* pOther = m_pOther;
	auto Number = [](int iValue) { return [iValue](CArgumentArray& A) { A.AddNumber(iValue); }; };
	auto Null = [](CArgumentArray& A) { A.AddNull(); };
	auto Object = [](CProbe* pProbe) { return [pProbe](CArgumentArray& A) { A.AddObject(pProbe); }; };
	struct tCase
	{
		tFill m_Fill;
		const char* m_szSeen; // the result, or the error
	};
	// A null counts as given, but a missing argument does not. So {} fails on argument 1 while
	// {Null} fails on argument 2.
	const tCase Cases[] = {
	    {Arguments({Null, Number(3)}), "none 3"},
	    {Arguments({Object(pOther), Number(4)}), "other 4"},
	    {Arguments({Number(1), Number(3)}), "Expected Probe for argument 1"},
	    {Arguments({Null}), "Expected integer for argument 2"},
	    {{}, "Expected Probe for argument 1"},
	};
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szSeen);
		if (Call(pPair->m_Function, m_pProbe, Case.m_Fill))
			EXPECT_STREQ(Result()->ToString(), Case.m_szSeen);
		else
			EXPECT_EQ(m_strError, Case.m_szSeen);
	}

	ReflectedProperty* pLinked = BindProperty<&Linked>(&m_Class, "linked");
	EXPECT_EQ(pLinked->m_iType, ARGUMENT_ARRAY);
	ASSERT_TRUE(Call(pLinked->m_Getter, m_pProbe));
	EXPECT_TRUE(Result()->IsNull());
	// Setting a peer makes the getter return the two-element array instead of null.
	m_pProbe->m_pPeer = m_pOther;
	ASSERT_TRUE(Call(pLinked->m_Getter, m_pProbe));
	ASSERT_EQ(Result()->GetType(), ARGUMENT_ARRAY);
	auto* pArray = static_cast<CArgumentArray*>(Result());
	ASSERT_EQ(pArray->GetCount(), 2u);
	EXPECT_EQ(pArray->Get(0)->ToObject(), m_pProbe.Get());
	EXPECT_EQ(pArray->Get(1)->ToObject(), m_pOther.Get());
}

} // namespace

namespace
{

// A script function, the calling resource (no script argument, and for RunningCaller refused once
// the arguments are checked when the script stopped its own resource).
TEST_F(NativeBindingTest, FunctionsAndTheCaller)
{
	// 'c' stands for the script function; RunningCaller adds no letter, because it is not a script
	// argument.
	ReflectedFunction* pAdd = BindMethod<&AddHandler>(&m_Class, "addHandler");
	ReflectedProperty* pOwner = BindProperty<&IsOwner>(&m_Class, "isOwner");
	EXPECT_STREQ(pAdd->m_Function.GetSignature(), "tsc");
	EXPECT_EQ(pOwner->m_iType, ARGUMENT_BOOLEAN);
	auto pFunction = Strong<CNullFunction>::Adopt(new CNullFunction);
	auto Name = [](CArgumentArray& A) { A.AddString("h"); };
	// Wraps the null function, so argument 2 holds a real function.
	auto Function = [&](CArgumentArray& A) { A.Push(new CArgumentFunction(pFunction)); };
	int iResource = 0;
	// The resource is only the address of a local int; AddHandler and IsOwner only store and
	// compare it.
	m_pResource = reinterpret_cast<CResource*>(&iResource);
	CTestEnvironment Environment;
	// This name appears in the stopped-resource error below.
	Environment.m_strResourceName = "demo";
	m_pEnvironment = &Environment;

	ASSERT_TRUE(Call(pAdd->m_Function, m_pProbe, Arguments({Name, Function})));
	EXPECT_STREQ(Result()->ToString(), "h");
	EXPECT_EQ(m_pProbe->m_pHandler, pFunction.Get());
	EXPECT_EQ(m_pProbe->m_pHandlerOwner, m_pResource);
	ASSERT_TRUE(Call(pOwner->m_Getter, m_pProbe));
	EXPECT_TRUE(Result()->ToBoolean());

	// Clearing the handler first means any failing case that still stored one would be caught by
	// the check after the loop.
	m_pProbe->m_pHandler = nullptr;
	Environment.Destroy();
	struct tCase
	{
		tFill m_Fill;
		const char* m_szError;
	};
	// An empty CArgumentFunction is refused like a missing function. Wrong arguments are reported
	// before the stopped resource, and only correct arguments reach the caller check.
	const tCase Cases[] = {
	    {Arguments({Name, Name}), "Expected Function for argument 2"},
	    {Arguments({Name}), "Expected Function for argument 2"},
	    {Arguments({Name, [](CArgumentArray& A) { A.Push(new CArgumentFunction()); }}),
	     "Expected Function for argument 2"},
	    // The arguments are checked before the caller.
	    {Arguments({Function, Function}), "Expected string for argument 1"},
	    {Arguments({Name, Function}), "Resource demo has stopped and can add nothing more"},
	};
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szError);
		EXPECT_FALSE(Call(pAdd->m_Function, m_pProbe, Case.m_Fill));
		EXPECT_EQ(m_strError, Case.m_szError);
	}
	EXPECT_EQ(m_pProbe->m_pHandler, nullptr);
	// A getter of the caller alone adds nothing: a stopped resource still reads it.
	ASSERT_TRUE(Call(pOwner->m_Getter, m_pProbe));
	EXPECT_TRUE(Result()->ToBoolean());
	// With no calling resource, the stored owner no longer matches, so the answer is false.
	m_pResource = nullptr;
	ASSERT_TRUE(Call(pOwner->m_Getter, m_pProbe));
	EXPECT_FALSE(Result()->ToBoolean());
}

// A Result fails the call with the text given to Fail, after the arguments were checked.
TEST_F(NativeBindingTest, ResultsFailWithTheirOwnText)
{
	ReflectedFunction* pLabel = BindMethod<&CheckedLabel>(&m_Class, "checkedLabel");
	// A member-function getter is paired with a free setter that returns Result<void>, and the
	// declared type comes from the getter.
	ReflectedProperty* pLevel = BindProperty<&CProbe::GetLevel, &SetPositiveLevel>(&m_Class, "level");
	EXPECT_STREQ(pLabel->m_Function.GetSignature(), "ts");
	EXPECT_EQ(pLevel->m_iType, ARGUMENT_INTEGER);
	auto Text = [](CArgumentArray& A) { A.AddString("fallback"); };
	auto Number = [](int iValue) { return [iValue](CArgumentArray& A) { A.AddNumber(iValue); }; };

	ASSERT_TRUE(Call(pLabel->m_Function, m_pProbe, Arguments({Text})));
	EXPECT_STREQ(Result()->ToString(), "probe");
	m_pProbe->m_szLabel = nullptr;
	ASSERT_TRUE(Call(pLabel->m_Function, m_pProbe, Arguments({Text})));
	EXPECT_STREQ(Result()->ToString(), "fallback");
	m_pProbe->m_iLevel = -2;
	EXPECT_FALSE(Call(pLabel->m_Function, m_pProbe, Arguments({Text})));
	EXPECT_EQ(m_strError, "level -2 is below zero");
	EXPECT_EQ(Result(), nullptr);
	// The level is still -2 here, yet the error is about the argument. This shows arguments are
	// checked before the body runs.
	EXPECT_FALSE(Call(pLabel->m_Function, m_pProbe, Arguments({Number(1)})));
	EXPECT_EQ(m_strError, "Expected string for argument 1");

	ASSERT_TRUE(Call(pLevel->m_Setter, m_pProbe, Arguments({Number(5)})));
	EXPECT_EQ(m_pProbe->m_iLevel, 5);
	EXPECT_FALSE(Call(pLevel->m_Setter, m_pProbe, Arguments({Number(0)})));
	EXPECT_EQ(m_strError, "Unable to set level");
	EXPECT_EQ(m_pProbe->m_iLevel, 5);
}

// Defaults of a vector, a float, a text and null; a text whose default is null takes null.
TEST_F(NativeBindingTest, DefaultsThatAreNotIntegers)
{
	ReflectedNamespace Namespace;
	// The defaults are a vector, a float and a literal text, given as template arguments for the
	// last three parameters.
	ReflectedFunction* pPlace =
	    BindMethod<&Place, Optional<CVector3D(1, 2, 3), 3.5f, Literal("tag")>>(&Namespace, "place");
	ReflectedFunction* pNull = BindMethod<&Place, Optional<nullptr>>(&Namespace, "placeOrNull");
	EXPECT_STREQ(pPlace->m_Function.GetSignature(), "i|vfs");
	EXPECT_STREQ(pNull->m_Function.GetSignature(), "ivf|s");
	auto Number = [](double dValue) { return [dValue](CArgumentArray& A) { A.AddNumber(dValue); }; };
	auto Vector = [](CArgumentArray& A) { A.AddVector3D(CVector3D(4, 5, 6)); };
	auto Text = [](CArgumentArray& A) { A.AddString("given"); };
	auto Null = [](CArgumentArray& A) { A.AddNull(); };
	struct tCase
	{
		ReflectedFunction* m_pFunction;
		tFill m_Fill;
		const char* m_szSeen; // the result, or the error
	};
	// With plain Optional, a given null is checked like any value, so it is refused for the tag.
	// With a null default, a given null is accepted for the text.
	const tCase Cases[] = {
	    {pPlace, Arguments({Number(7)}), "7 1,2,3 3.5 tag"},
	    {pPlace, Arguments({Number(7), Vector, Number(1), Text}), "7 4,5,6 1.0 given"},
	    {pPlace, Arguments({Number(7), Number(1)}), "Expected Vector3D for argument 2"},
	    {pPlace, Arguments({Number(7), Vector, Number(1), Null}), "Expected string for argument 4"},
	    {pNull, Arguments({Number(7), Vector, Number(2)}), "7 4,5,6 2.0 null"},
	    {pNull, Arguments({Number(7), Vector, Number(2), Null}), "7 4,5,6 2.0 null"},
	    {pNull, Arguments({Number(7), Vector, Number(2), Text}), "7 4,5,6 2.0 given"},
	    {pNull, Arguments({Number(7), Vector, Number(2), Number(1)}), "Expected string for argument 4"},
	};
	for (const tCase& Case : Cases)
	{
		SCOPED_TRACE(Case.m_szSeen);
		if (Call(Case.m_pFunction->m_Function, nullptr, Case.m_Fill, m_pProbe.Get()))
			EXPECT_STREQ(Result()->ToString(), Case.m_szSeen);
		else
			EXPECT_EQ(m_strError, Case.m_szSeen);
	}
	// A text property still refuses null.
	ReflectedProperty* pLabel = BindProperty<&CProbe::m_szLabel, &CProbe::m_szLabel>(&m_Class, "label");
	// The field's type is a char* pointer, yet its setter refuses null with the same text a method
	// gives.
	EXPECT_FALSE(Call(pLabel->m_Setter, m_pProbe, Arguments({Null})));
	EXPECT_EQ(m_strError, "Expected string for argument 1");
}

} // namespace
