// Values: the factory, type names, conversions with their assertions, and the containers'
// ownership rules.

#include "ArgumentTestHelpers.h"

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/Reflection.h>

#include <gtest/gtest.h>

#include <typeinfo>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Talvex3D;
using namespace Talvex3D::Test;

namespace
{

// Runs f and returns the expressions of the assertions it raised.
template <typename F> std::vector<std::string> Asserts(F f)
{
	// The capture lives across the call to f, so assertions raised inside are collected rather
	// than reported. The list is read while the capture still exists.
	CAssertCapture Capture;
	f();
	return CAssertCapture::Expressions();
}

using Expressions = std::vector<std::string>;

} // namespace

TEST(Argument, CreateMakesExactlyThePlainTags)
{
	// The tags Create can make from a bare number. Table, net object, object, Vector4D, luaref,
	// jsvalue and sqref are left out, as is every number from 22 to 255, and each of those must
	// give null.
	const std::set<int> creatable = {0, 1, 2, 4, 5, 8, 9, 11, 12, 15, 16, 17, 18, 19, 21};
	for (int iType = 0; iType < 256; iType++)
	{
		CArgument* pValue = CArgument::Create(static_cast<uint8_t>(iType));
		if (creatable.count(iType) == 0)
		{
			EXPECT_EQ(pValue, nullptr) << iType;
			continue;
		}
		ASSERT_NE(pValue, nullptr) << iType;
		EXPECT_EQ(pValue->GetType(), iType);
		// A new value starts with one reference, held by the caller, and no context.
		EXPECT_EQ(pValue->GetRefCount(), 1);
		EXPECT_EQ(pValue->GetContext(), nullptr);
		pValue->Release();
	}
}

TEST(Argument, CreatedValuesAreEmpty)
{
	CArgument* pString = CArgument::Create(ARGUMENT_STRING);
	EXPECT_EQ(static_cast<CArgumentString*>(pString)->GetString(), nullptr);
	EXPECT_STREQ(pString->ToString(), "") << "an unset text reads as empty";
	pString->Release();
	CArgument* pFunction = CArgument::Create(ARGUMENT_FUNCTION);
	EXPECT_EQ(static_cast<CArgumentFunction*>(pFunction)->GetFunction(), nullptr);
	pFunction->Release();
	CArgument* pMatrix = CArgument::Create(ARGUMENT_MATRIX4X4);
	EXPECT_EQ(static_cast<CArgumentMatrix4x4*>(pMatrix)->m_Value, CMatrix4x4());
	// Element 0 is checked on its own too, so the default matrix must start with zero and not
	// merely equal CMatrix4x4().
	EXPECT_EQ(static_cast<CArgumentMatrix4x4*>(pMatrix)->m_Value.m[0], 0.0f);
	pMatrix->Release();
}

TEST(Argument, StringsTakeTheirOwnText)
{
	auto* pString = new CArgumentString("abcdef");
	// The new text points inside the string's own buffer: offset 2 with length 3 picks "cde" out
	// of "abcdef". SetString must take its copy before it lets the old text go.
	pString->SetString(pString->GetString() + 2, 3);
	EXPECT_STREQ(pString->ToString(), "cde");
	pString->SetString(pString->GetString());
	EXPECT_STREQ(pString->ToString(), "cde");
	// Null clears the text and sets the length to 0, unlike an unset string's ToString, which
	// reads as empty.
	pString->SetString(nullptr);
	EXPECT_EQ(pString->GetString(), nullptr);
	EXPECT_EQ(pString->GetLength(), 0u);
	pString->Release();
}

TEST(Argument, TypeNames)
{
	const char* rgEnumNames[] = {
	    "ARGUMENT_NIL",         "ARGUMENT_BOOLEAN",   "ARGUMENT_STRING",    "ARGUMENT_TABLE",    "ARGUMENT_INTEGER",
	    "ARGUMENT_FLOAT",       "ARGUMENT_NETOBJECT", "ARGUMENT_OBJECT",    "ARGUMENT_VECTOR2D", "ARGUMENT_VECTOR3D",
	    "ARGUMENT_VECTOR4D",    "ARGUMENT_MATRIX4X4", "ARGUMENT_UNDEFINED", "ARGUMENT_LUAREF",   "ARGUMENT_JSVALUE",
	    "ARGUMENT_LONGINTEGER", "ARGUMENT_DOUBLE",    "ARGUMENT_ARRAY",     "ARGUMENT_MAP",      "ARGUMENT_FUNCTION",
	    "ARGUMENT_SQREF",       "ARGUMENT_BYTES"};
	// LONGINTEGER and DOUBLE share the script names of INTEGER and FLOAT ("integer", "number"), so
	// a script name cannot be turned back into a single tag.
	const char* rgNames[] = {"null",      "boolean",  "string",   "table",    "integer",  "number",
	                         "element",   "instance", "Vector2D", "Vector3D", "Vector4D", "Matrix4x4",
	                         "undefined", "luaref",   "jsvalue",  "integer",  "number",   "array",
	                         "map",       "function", "sqref",    "bytes"};
	// The 22 tags run from 0 to 21; 22 is the first number that reads as "unknown".
	for (int i = 0; i < 22; i++)
	{
		EXPECT_STREQ(CArgument::GetTypeEnumName(i), rgEnumNames[i]);
		EXPECT_STREQ(CArgument::GetTypeName(i), rgNames[i]);
	}
	EXPECT_STREQ(CArgument::GetTypeName(22), "unknown");
	EXPECT_STREQ(CArgument::GetTypeEnumName(200), "unknown");
}

TEST(Argument, Predicates)
{
	struct tCase
	{
		uint8_t m_iType;
		bool m_bNumber, m_bObject, m_bNull;
	};
	// Both nil and undefined count as null, all four numeric tags count as numbers, and none of
	// these plain tags counts as an object.
	for (const tCase& c : {tCase{ARGUMENT_NIL, false, false, true}, tCase{ARGUMENT_UNDEFINED, false, false, true},
	                       tCase{ARGUMENT_INTEGER, true, false, false}, tCase{ARGUMENT_FLOAT, true, false, false},
	                       tCase{ARGUMENT_LONGINTEGER, true, false, false}, tCase{ARGUMENT_DOUBLE, true, false, false},
	                       tCase{ARGUMENT_STRING, false, false, false}, tCase{ARGUMENT_ARRAY, false, false, false}})
	{
		CArgument* pValue = CArgument::Create(c.m_iType);
		EXPECT_EQ(pValue->IsNumber(), c.m_bNumber) << int(c.m_iType);
		EXPECT_EQ(pValue->IsObject(), c.m_bObject) << int(c.m_iType);
		EXPECT_EQ(pValue->IsNull(), c.m_bNull) << int(c.m_iType);
		pValue->Release();
	}
	auto* pObject = new CBaseObject();
	CArgument* pValue = CArgument::Create(pObject);
	EXPECT_TRUE(pValue->IsObject());
	pValue->Release();
	pObject->Release();
}

TEST(Argument, NumberConversions)
{
	auto* pDouble = new CArgumentDouble(3.9);
	int32_t i32 = 0;
	// Conversion truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
	pDouble->ToNumber(i32);
	EXPECT_EQ(i32, 3);
	pDouble->m_Value = -3.9;
	pDouble->ToNumber(i32);
	EXPECT_EQ(i32, -3);

	uint32_t u32 = 0;
	pDouble->m_Value = -1.0;
	pDouble->ToNumber(u32);
	// -1.0 becomes the int64 -1, whose low 32 bits are 0xFFFFFFFF.
	EXPECT_EQ(u32, 4294967295u) << "through the 64-bit signed conversion";

	uint64_t u64 = 0;
	// 2^63 is one past the int64 maximum but still converts exactly to uint64; 1e300 saturates at
	// the uint64 maximum.
	pDouble->m_Value = 9223372036854775808.0; // 2^63
	pDouble->ToNumber(u64);
	EXPECT_EQ(u64, 9223372036854775808ull);
	pDouble->m_Value = 1e300;
	pDouble->ToNumber(u64);
	EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max());

	// Out of range and NaN saturate or give 0, never undefined behaviour.
	pDouble->m_Value = 1e20;
	pDouble->ToNumber(i32);
	EXPECT_EQ(i32, std::numeric_limits<int32_t>::max());
	pDouble->m_Value = -1e20;
	int64_t i64 = 0;
	pDouble->ToNumber(i64);
	EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
	pDouble->m_Value = std::nan("");
	pDouble->ToNumber(i32);
	EXPECT_EQ(i32, 0);
	pDouble->Release();

	auto* pFloat = new CArgumentFloat(-7.5f);
	// -7.5 truncates to -7, while widening to double keeps -7.5 exactly.
	pFloat->ToNumber(i64);
	EXPECT_EQ(i64, -7);
	double d = 0;
	pFloat->ToNumber(d);
	EXPECT_EQ(d, -7.5);
	pFloat->Release();

	auto* pInteger = new CArgumentInteger(-1);
	pInteger->ToNumber(u64);
	EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max()) << "sign-extended to 64 bits";
	float f = 0;
	pInteger->ToNumber(f);
	EXPECT_EQ(f, -1.0f);
	pInteger->Release();

	// 0x100000005 is 2^32 + 5 = 4294967301. Its low 32 bits are 5, and a double holds the full
	// value exactly.
	auto* pLong = new CArgumentLongInteger(0x100000005);
	pLong->ToNumber(i32);
	EXPECT_EQ(i32, 5) << "narrowed to the low 32 bits";
	pLong->ToNumber(d);
	EXPECT_EQ(d, 4294967301.0);
	pLong->Release();
}

TEST(Argument, MisusedConversionsAssertAndLeaveTheOutput)
{
	CArgument* pString = new CArgumentString("7");
	int32_t iValue = 42;
	// Converting a string to a number fails with an IsNumber assertion and leaves the caller's 42
	// in place.
	EXPECT_EQ(Asserts([&] { EXPECT_FALSE(pString->ToNumber(iValue)); }), Expressions{"IsNumber()"});
	EXPECT_EQ(iValue, 42);
	double dValue = 1.5;
	EXPECT_EQ(Asserts([&] { pString->ToNumber(dValue); }), Expressions{"IsNumber()"});
	EXPECT_EQ(dValue, 1.5);
	pString->Release();

	CArgument* pNumber = new CArgumentInteger(1);
	// A number gives null from ToString rather than a formatted text.
	EXPECT_EQ(Asserts([&] { EXPECT_EQ(pNumber->ToString(), nullptr); }), Expressions{"IsString()"});
	EXPECT_EQ(Asserts([&] { EXPECT_EQ(pNumber->ToObject(), nullptr); }), Expressions{"IsObject()"});
	EXPECT_EQ(Asserts([&] { EXPECT_EQ(pNumber->ToObject(nullptr), nullptr); }), Expressions{"IsObject()"});
	EXPECT_EQ(Asserts([&] { EXPECT_FALSE(pNumber->ToBoolean()); }), Expressions{"IsBoolean()"});
	pNumber->Release();
}

TEST(Argument, ToObjectOfAClassWalksTheParents)
{
	ReflectedClass Base("Base", nullptr);
	// Derived's parent is Base, so asking for Base succeeds by walking up from Derived, while the
	// unrelated Other is refused.
	ReflectedClass Derived("Derived", &Base);
	ReflectedClass Other("Other", nullptr);
	auto* pObject = new CBaseObject();
	pObject->SetReflectedClass(&Derived);
	CArgument* pValue = CArgument::Create(pObject);
	EXPECT_EQ(pValue->ToObject(&Derived), pObject);
	EXPECT_EQ(pValue->ToObject(&Base), pObject);
	EXPECT_EQ(pValue->ToObject(&Other), nullptr);

	// With no reflected class, the lookup asserts on pInstanceClass and returns null instead of
	// walking.
	pObject->SetReflectedClass(nullptr);
	EXPECT_EQ(Asserts([&] { EXPECT_EQ(pValue->ToObject(&Base), nullptr); }), Expressions{"pInstanceClass"});
	pValue->Release();
	pObject->Release();

	auto* pEmpty = new CArgumentObject(nullptr);
	EXPECT_EQ(Asserts([&] { EXPECT_EQ(pEmpty->ToObject(&Base), nullptr); }), Expressions{"pObject"});
	pEmpty->Release();
}

TEST(Argument, ObjectValuesHoldAReference)
{
	auto* pObject = new CBaseObject();
	CArgument* pValue = CArgument::Create(pObject);
	EXPECT_EQ(pValue->GetType(), ARGUMENT_OBJECT);
	// Two references: the test's own and the one the value holds.
	EXPECT_EQ(pObject->GetRefCount(), 2);
	int iContext = 0;
	pValue->SetContext(&iContext);
	// The clone takes a third reference to the same object and keeps the context.
	CArgument* pClone = pValue->Clone();
	EXPECT_EQ(pObject->GetRefCount(), 3);
	EXPECT_EQ(pClone->GetContext(), &iContext) << "object clones keep the context";
	pClone->Release();
	pValue->Release();
	// Releasing both values leaves only the test's reference.
	EXPECT_EQ(pObject->GetRefCount(), 1);
	pObject->Release();

	// A null object gives a nil value, not an empty object value.
	CArgument* pNull = CArgument::Create(static_cast<CBaseObject*>(nullptr));
	EXPECT_EQ(pNull->GetType(), ARGUMENT_NIL);
	pNull->Release();
}

TEST(Argument, ScalarClonesStartWithoutContext)
{
	int iContext = 0;
	auto* pValue = new CArgumentInteger(3);
	pValue->SetContext(&iContext);
	// A scalar clone starts without context, while the array clone below keeps it, as the map
	// clone does in CloneIsDeep.
	CArgument* pClone = pValue->Clone();
	EXPECT_EQ(pClone->GetContext(), nullptr);
	pClone->Release();
	pValue->Release();

	auto* pArray = new CArgumentArray();
	pArray->SetContext(&iContext);
	pArray->AddNumber(1);
	CArgument* pArrayClone = pArray->Clone();
	EXPECT_EQ(pArrayClone->GetContext(), &iContext);
	pArrayClone->Release();
	pArray->Release();
}

TEST(Argument, FixedSizeClonesKeepTheirLeafClass)
{
	CArgument* rgValues[] = {new CArgumentInteger(-7),
	                         new CArgumentLongInteger(int64_t(1) << 40),
	                         new CArgumentFloat(0.5f),
	                         new CArgumentDouble(2.25),
	                         new CArgumentVector2D(CVector2D(1, 2)),
	                         new CArgumentVector3D(CVector3D(3, 4, 5))};
	for (CArgument* pValue : rgValues)
	{
		CArgument* pClone = pValue->Clone();
		// typeid compares dynamic types, so each clone must be the same leaf class as its source
		// and not just carry the same tag.
		EXPECT_EQ(typeid(*pClone), typeid(*pValue));
		EXPECT_EQ(pClone->GetType(), pValue->GetType());
		pClone->Release();
		pValue->Release();
	}
}

TEST(ArgumentArray, AppendersMakeTheirTags)
{
	auto* pObject = new CBaseObject();
	CArgumentArray Array;
	Array.AddNull();
	Array.AddUndefined();
	Array.AddBoolean(true);
	Array.AddNumber(1);
	Array.AddNumber(1L);
	Array.AddNumber(1.0f);
	Array.AddNumber(1.0);
	Array.AddVector2D(CVector2D());
	Array.AddVector3D(CVector3D());
	Array.AddMatrix4x4(CMatrix4x4());
	Array.AddString("a");
	Array.AddString("ab", 1);
	Array.AddBytes(nullptr, 0);
	Array.AddObject(pObject);
	Array.AddObject(nullptr);
	// The int, long, float and double overloads give 4, 15, 5 and 16. An empty byte block still
	// gets the bytes tag 21, and a null object gives nil, 0.
	const uint8_t rgExpected[] = {0, 12, 1, 4, 15, 5, 16, 8, 9, 11, 2, 2, 21, 7, 0};
	ASSERT_EQ(Array.GetCount(), std::size(rgExpected));
	for (size_t i = 0; i < Array.GetCount(); i++)
		EXPECT_EQ(Array[i]->GetType(), rgExpected[i]) << i;
	// Index 11 is AddString("ab", 1), which keeps only the first byte.
	EXPECT_STREQ(Array[11]->ToString(), "a");
	Array.Clear();
	// Clear drops the array's reference to the object, leaving only the test's.
	EXPECT_EQ(pObject->GetRefCount(), 1);
	pObject->Release();
}

TEST(ArgumentArray, AddClonesAndFallsBackToUndefined)
{
	// A value of a plain tag with no Clone of its own; Add must store undefined in its place.
	struct CUncloneable : CArgument
	{
		CUncloneable() : CArgument(ARGUMENT_LUAREF)
		{
		}
	};
	CArgumentArray Array;
	auto* pString = new CArgumentString("s");
	Array.Add(pString);
	// Add stores a clone, so the original keeps only the test's reference.
	EXPECT_NE(Array[0], pString);
	EXPECT_EQ(pString->GetRefCount(), 1);
	pString->Release();
	EXPECT_STREQ(Array[0]->ToString(), "s");

	auto* pUncloneable = new CUncloneable();
	Array.Add(pUncloneable);
	EXPECT_EQ(Array[1]->GetType(), ARGUMENT_UNDEFINED);
	pUncloneable->Release();
}

TEST(ArgumentArray, MoveHandsOverTheElements)
{
	for (int iCount : {2, 40}) // inline and heap storage
	{
		auto* pSource = new CArgumentArray();
		for (int i = 0; i < iCount; i++)
			pSource->AddNumber(i);
		CArgument* pFirst = pSource->Get(0);
		// The extra reference keeps the first element alive to be checked after both arrays are
		// gone.
		pFirst->AddRef();

		auto* pTarget = new CArgumentArray();
		auto* pOld = new CArgumentString("old");
		// Push takes over the reference it is given, so this AddRef leaves the test one of its own
		// to count after Move.
		pOld->AddRef();
		pTarget->Push(pOld);

		pSource->Move(pTarget);
		EXPECT_EQ(pSource->GetCount(), 0u);
		ASSERT_EQ(pTarget->GetCount(), static_cast<size_t>(iCount));
		EXPECT_EQ(pTarget->Get(0), pFirst);
		EXPECT_EQ(pFirst->GetRefCount(), 2) << "ownership moves without count changes";
		EXPECT_EQ(pOld->GetRefCount(), 1) << "the target's own elements are released";
		int32_t iLast = 0;
		pTarget->Get(iCount - 1)->ToNumber(iLast);
		EXPECT_EQ(iLast, iCount - 1);

		pSource->AddNumber(5);
		EXPECT_EQ(pSource->GetCount(), 1u) << "the source stays usable";
		pSource->Release();
		pTarget->Release();
		// Release returns the new count; 0 shows that the test's extra references were the last
		// ones.
		EXPECT_EQ(pFirst->Release(), 0);
		EXPECT_EQ(pOld->Release(), 0);
	}
}

TEST(ArgumentArray, ResizeReleasesAndEmpties)
{
	CArgumentArray Array;
	auto* pValue = new CArgumentInteger(1);
	pValue->AddRef();
	Array.Push(pValue);
	// Resize empties the array and releases what it held, dropping the count of pValue back to 1;
	// the 100 appends after it show the array still works.
	Array.Resize(100);
	EXPECT_EQ(Array.GetCount(), 0u);
	EXPECT_EQ(pValue->GetRefCount(), 1);
	pValue->Release();
	for (int i = 0; i < 100; i++)
		Array.AddNumber(i);
	EXPECT_EQ(Array.GetCount(), 100u);
}

TEST(ArgumentArray, ReturnValueGivesItsFirstResult)
{
	CReturnValue Results;
	// An empty result list gives null; with two results, the first one is returned.
	EXPECT_EQ(Results.GetReturnArgument(), nullptr);
	Results.AddBoolean(true);
	Results.AddBoolean(false);
	EXPECT_TRUE(Results.GetReturnArgument()->ToBoolean());
}

TEST(ArgumentMap, SetGetRemoveAndOwnership)
{
	CArgumentMap Map;
	auto* pFirst = new CArgumentInteger(1);
	pFirst->AddRef();
	Map.Set("a", pFirst);
	EXPECT_EQ(Map.Get("a"), pFirst);
	EXPECT_EQ(Map.Get("A"), nullptr) << "keys are case-sensitive";

	// Setting the pointer already stored must not release it, or the map would hold a freed value.
	Map.Set("a", pFirst);
	EXPECT_EQ(pFirst->GetRefCount(), 2) << "setting the same pointer releases nothing";

	Map.Set("a", new CArgumentInteger(2));
	EXPECT_EQ(pFirst->GetRefCount(), 1) << "the replaced value is released";
	pFirst->Release();

	EXPECT_TRUE(Map.Remove("a"));
	EXPECT_FALSE(Map.Remove("a"));
	EXPECT_EQ(Map.GetCount(), 0u);

	// The key is three bytes with a NUL inside, so it differs from the one-byte "k".
	Map.Set("k\0x", 3, new CArgumentBoolean(true));
	EXPECT_EQ(Map.Get("k"), nullptr);
	EXPECT_NE(Map.Get("k\0x", 3), nullptr);
	Map.Clear();
	EXPECT_EQ(Map.GetCount(), 0u);
}

TEST(ArgumentMap, CloneIsDeep)
{
	int iContext = 0;
	auto* pMap = new CArgumentMap();
	pMap->SetContext(&iContext);
	auto* pInner = new CArgumentArray();
	pInner->AddString("deep");
	pMap->Set("inner", pInner);
	pMap->Set("n", new CArgumentDouble(0.25));

	auto* pClone = static_cast<CArgumentMap*>(pMap->Clone());
	EXPECT_EQ(pClone->GetContext(), &iContext);
	EXPECT_EQ(pClone->GetCount(), 2u);
	EXPECT_NE(pClone->Get("inner"), pInner);
	// The original, with its inner array, is released first, and the cloned inner array still
	// reads "deep".
	pMap->Release();
	auto* pClonedInner = static_cast<CArgumentArray*>(pClone->Get("inner"));
	EXPECT_STREQ(pClonedInner->Get(0)->ToString(), "deep");
	pClone->Release();
}

TEST(Argument, ValuesCrossThreads)
{
	// Values made on one thread and dropped on another, as the network thread hands them over.
	std::vector<CArgument*> made;
	std::thread worker([&] {
		// Even i gives a double and odd i gives a string, so 2500 doubles are summed below.
		for (int i = 0; i < 5000; i++)
			made.push_back(i % 2 == 0 ? static_cast<CArgument*>(new CArgumentDouble(i)) : new CArgumentString("text"));
		CArgument* pLocal = new CArgumentInteger(1);
		pLocal->Release(); // cached on the worker, given back when it ends
	});
	worker.join();
	double dSum = 0;
	for (CArgument* pValue : made)
	{
		if (pValue->IsNumber())
			dSum += pValue->GetNumber<double>();
		pValue->Release();
	}
	EXPECT_EQ(dSum, 6247500.0); // 0 + 2 + ... + 4998
	// Allocating and reading a value after the flush shows values still work once the cache is
	// emptied.
	CArgument::FlushBlockCache();
	CArgument* pAfter = new CArgumentDouble(1.0);
	EXPECT_EQ(pAfter->GetNumber<double>(), 1.0);
	pAfter->Release();
}
