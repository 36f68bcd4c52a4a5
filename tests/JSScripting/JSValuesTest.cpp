// Values between the engine and JavaScript, for every tag and both ways.

#include "../Engine/LogCapture.h"
#include "JSTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace Talvex3D;
using namespace Talvex3D::Testing;

namespace
{

// A value of a tag that has no value class of its own (TABLE, VECTOR4D, LUAREF, SQREF, unknown).
class CTaggedArgument : public CArgument
{
  public:
	// Any tag passes straight to CArgument, including one outside the named constants such as 200.
	explicit CTaggedArgument(uint8_t iType) : CArgument(iType)
	{
	}
};

// Describes any value the way the tests compare them.
const char* const DESCRIBE = R"(
function describe(v) {
	if (v === null) return 'null';
	if (v === undefined) return 'undefined';
	if (v instanceof ArrayBuffer) return 'bytes:' + Array.from(new Uint8Array(v)).join(',');
	if (Array.isArray(v)) return 'array:[' + v.map(describe).join(',') + ']';
	if (v instanceof Vec3) return 'Vec3:' + v.x + ',' + v.y + ',' + v.z;
	if (v instanceof Vec2) return 'Vec2:' + v.x + ',' + v.y;
	if (v instanceof Matrix4x4) return 'Matrix4x4:' + v.m11 + ',' + v.m12;
	if (v instanceof Thing) return 'Thing:' + v.getId();
	if (typeof v === 'function') return 'function:' + v('a', 1);
	if (typeof v === 'object')
		return 'object:{' + Object.keys(v).sort().map(k => k + '=' + describe(v[k])).join(',') + '}';
	return typeof v + ':' + String(v);
}
)";

// One engine value and the two descriptions the script must produce. pfnMake builds a fresh value
// for each direction, because each helper consumes the value it is given.
struct tEngineCase
{
	const char* szName;
	std::function<CArgument*(JSTest&)> pfnMake;
	const char* szArgument;    // described as an argument of a script function
	const char* szReturnValue; // described as the result of a native
};

} // namespace

class JSValuesTest : public JSTest
{
  protected:
	// Every JSValuesTest starts with describe defined in the default environment and held as an
	// engine function.
	void SetUp() override
	{
		JSTest::SetUp();
		ASSERT_TRUE(Run(DESCRIBE));
		m_pDescribe = GetFunction("describe");
		ASSERT_NE(m_pDescribe, nullptr);
	}
	void TearDown() override
	{
		// Released while the machine still exists; the base TearDown destroys the machine and then
		// checks that nothing remains.
		m_pDescribe = nullptr;
		JSTest::TearDown();
	}

	// What the script sees when the engine calls it with the value.
	std::string DescribeArgument(CArgument* pArgument)
	{
		CArgumentArray Arguments;
		// The value goes through the engine-to-script conversion as the argument of describe.
		Arguments.Push(pArgument);
		CReturnValue Results;
		// Anything but exactly one string result counts as a failure and shows as "<failed>" in
		// the mismatch.
		if (!m_pDescribe->Call(Arguments, &Results) || Results.GetCount() != 1 || !Results.Get(0)->IsString())
			return "<failed>";
		return Results.Get(0)->ToString();
	}
	// What the script sees when a native returns the value.
	std::string DescribeReturnValue(CArgument* pArgument)
	{
		// The fixture owns this reference while produce runs; it is released right after, leaving
		// m_pProduce null for the next case and for TearDown.
		m_pProduce = pArgument;
		// Takes the native-return path: produce hands the value back, and describe reports what
		// the script received.
		Strong<CArgument> pResult = Evaluate("describe(produce())");
		m_pProduce->Release();
		m_pProduce = nullptr;
		return pResult != nullptr && pResult->IsString() ? pResult->ToString() : "<failed>";
	}

	CThing* NewThing(int iId)
	{
		return new CThing(m_pThingClass, iId);
	}

	Strong<CFunction> m_pDescribe;
};

TEST_F(JSValuesTest, EngineValuesBecomeScriptValues)
{
	// Wraps a new Thing and drops the creation reference, so the Thing lives only as long as the
	// argument does.
	auto Object = [](JSTest& Test, int iId) -> CArgument* {
		auto* pThing = new CThing(Test.m_pThingClass, iId);
		CArgument* pArgument = new CArgumentObject(pThing);
		pThing->Release();
		return pArgument;
	};
	// The two expectations differ only for an empty object, an empty function and tags without a
	// value class, which arrive as undefined when passed in and as null when returned.
	const tEngineCase rgCases[] = {
	    {"nil", [](JSTest&) { return CArgument::Create(ARGUMENT_NIL); }, "null", "null"},
	    {"boolean", [](JSTest&) { return new CArgumentBoolean(true); }, "boolean:true", "boolean:true"},
	    {"string", [](JSTest&) { return new CArgumentString("h\xC3\xA9llo"); }, "string:h\xC3\xA9llo",
	     "string:h\xC3\xA9llo"},
	    {"integer", [](JSTest&) { return new CArgumentInteger(-7); }, "number:-7", "number:-7"},
	    {"float", [](JSTest&) { return new CArgumentFloat(1.5f); }, "number:1.5", "number:1.5"},
	    {"object", [&](JSTest& Test) { return Object(Test, 3); }, "Thing:3", "Thing:3"},
	    {"no object", [](JSTest&) { return new CArgumentObject(nullptr); }, "undefined", "null"},
	    {"vector2d", [](JSTest&) { return new CArgumentVector2D(CVector2D(1, 2)); }, "Vec2:1,2", "Vec2:1,2"},
	    {"vector3d", [](JSTest&) { return new CArgumentVector3D(CVector3D(1, 2, 3)); }, "Vec3:1,2,3", "Vec3:1,2,3"},
	    {"matrix",
	     [](JSTest&) {
		     // Only the first two elements are set, the ones describe prints as m11 and m12.
		     CMatrix4x4 Matrix;
		     Matrix.m[0] = 1.5f;
		     Matrix.m[1] = 2.0f;
		     return new CArgumentMatrix4x4(Matrix);
	     },
	     "Matrix4x4:1.5,2", "Matrix4x4:1.5,2"},
	    {"undefined", [](JSTest&) { return CArgument::Create(ARGUMENT_UNDEFINED); }, "undefined", "undefined"},
	    {"long integer", [](JSTest&) { return new CArgumentLongInteger(int64_t(1) << 40); }, "number:1099511627776",
	     "number:1099511627776"},
	    {"double", [](JSTest&) { return new CArgumentDouble(0.25); }, "number:0.25", "number:0.25"},
	    {"odd NaN",
	     [](JSTest&) {
		     // Bits that the engine would otherwise read as a tagged value.
		     uint64_t iBits = 0xFFFA0000DEADBEEFull;
		     double dValue;
		     std::memcpy(&dValue, &iBits, sizeof(dValue));
		     return new CArgumentDouble(dValue);
	     },
	     "number:NaN", "number:NaN"},
	    {"odd float NaN",
	     [](JSTest&) {
		     uint32_t iBits = 0xFFC00001u;
		     float fValue;
		     std::memcpy(&fValue, &iBits, sizeof(fValue));
		     // Both directions are expected to show this float as an ordinary NaN.
		     return new CArgumentFloat(fValue);
	     },
	     "number:NaN", "number:NaN"},
	    {"array",
	     [](JSTest&) {
		     // A nested array checks that the conversion recurses: the inner array must show as
		     // array:[boolean:true].
		     auto* pArray = new CArgumentArray;
		     pArray->AddNumber(1);
		     pArray->AddString("a");
		     auto* pInner = new CArgumentArray;
		     pInner->AddBoolean(true);
		     pArray->Push(pInner);
		     return pArray;
	     },
	     "array:[number:1,string:a,array:[boolean:true]]", "array:[number:1,string:a,array:[boolean:true]]"},
	    {"map",
	     [](JSTest&) {
		     // Keys are inserted out of order and one is __proto__; describe sorts the keys, and
		     // the expectation requires __proto__ to arrive as an ordinary own key.
		     auto* pMap = new CArgumentMap;
		     pMap->Set("b", new CArgumentString("x"));
		     pMap->Set("a", new CArgumentInteger(1));
		     pMap->Set("__proto__", new CArgumentInteger(2));
		     return pMap;
	     },
	     "object:{__proto__=number:2,a=number:1,b=string:x}", "object:{__proto__=number:2,a=number:1,b=string:x}"},
	    {"function",
	     [](JSTest&) {
		     // The CArgumentFunction keeps the function alive after Release; describe calls it
		     // with ('a', 1) and prints its fixed reply.
		     auto* pFunction = new CRecordingFunction;
		     CArgument* pArgument = new CArgumentFunction(pFunction);
		     pFunction->Release();
		     return pArgument;
	     },
	     "function:from the engine", "function:from the engine"},
	    {"empty function", [](JSTest&) { return new CArgumentFunction(nullptr); }, "undefined", "null"},
	    {"bytes",
	     [](JSTest&) {
		     // The 255 checks that bytes arrive unsigned.
		     const uint8_t rgBytes[] = {1, 2, 255};
		     return new CArgumentBytes(rgBytes, sizeof(rgBytes));
	     },
	     "bytes:1,2,255", "bytes:1,2,255"},
	    {"empty bytes", [](JSTest&) { return new CArgumentBytes(nullptr, 0); }, "bytes:", "bytes:"},
	    {"table", [](JSTest&) { return new CTaggedArgument(ARGUMENT_TABLE); }, "undefined", "null"},
	    {"vector4d", [](JSTest&) { return new CTaggedArgument(ARGUMENT_VECTOR4D); }, "undefined", "null"},
	    {"luaref", [](JSTest&) { return new CTaggedArgument(ARGUMENT_LUAREF); }, "undefined", "null"},
	    {"sqref", [](JSTest&) { return new CTaggedArgument(ARGUMENT_SQREF); }, "undefined", "null"},
	    {"unknown", [](JSTest&) { return new CTaggedArgument(200); }, "undefined", "null"},
	};
	// Each case is built twice, once for each direction, and the case name is attached to any
	// failure.
	for (const tEngineCase& Case : rgCases)
	{
		EXPECT_EQ(DescribeArgument(Case.pfnMake(*this)), Case.szArgument) << Case.szName;
		EXPECT_EQ(DescribeReturnValue(Case.pfnMake(*this)), Case.szReturnValue) << Case.szName;
	}
	// A native without a result gives undefined.
	Strong<CArgument> pResult = Evaluate("describe(produce())");
	ASSERT_NE(pResult, nullptr);
	EXPECT_STREQ(pResult->ToString(), "undefined");
}

TEST_F(JSValuesTest, ScriptValuesBecomeEngineValues)
{
	// Twenty-one values in one call, in the order of rgTypes; capture keeps them for the checks
	// below.
	ASSERT_TRUE(Run("capture(undefined, null, 5, 2.5, -0, true, 'text', '\\uD800x', 'a\\0b', function() {},"
	                "new Uint8Array([1, 2]).buffer, new Thing(4), [1, [2]], {a: 1}, Symbol(), new Vec3(1, 2, 3),"
	                "new Vec2(4, 5), new Matrix4x4(), Thing.prototype, 2147483648, []);"));
	const CArgumentArray& Captured = *m_pCaptured;
	// Expected tags by position: 5 is an integer while 2.5, -0 and 2147483648 are doubles, the
	// plain object stays a JSVALUE, and the symbol and Thing.prototype come through as undefined.
	const uint8_t rgTypes[] = {
	    ARGUMENT_UNDEFINED, ARGUMENT_NIL,      ARGUMENT_INTEGER,   ARGUMENT_DOUBLE,    ARGUMENT_DOUBLE,
	    ARGUMENT_BOOLEAN,   ARGUMENT_STRING,   ARGUMENT_STRING,    ARGUMENT_STRING,    ARGUMENT_FUNCTION,
	    ARGUMENT_BYTES,     ARGUMENT_OBJECT,   ARGUMENT_ARRAY,     ARGUMENT_JSVALUE,   ARGUMENT_UNDEFINED,
	    ARGUMENT_VECTOR3D,  ARGUMENT_VECTOR2D, ARGUMENT_MATRIX4X4, ARGUMENT_UNDEFINED, ARGUMENT_DOUBLE,
	    ARGUMENT_ARRAY,
	};
	ASSERT_EQ(Captured.GetCount(), std::size(rgTypes));
	for (size_t i = 0; i < std::size(rgTypes); i++)
		EXPECT_EQ(Captured.Get(i)->GetType(), rgTypes[i]) << "argument " << i;

	EXPECT_EQ(Captured.Get(2)->GetNumber<int>(), 5);
	EXPECT_EQ(Captured.Get(3)->GetNumber<double>(), 2.5);
	// Index 4 is -0; signbit proves the sign survived, which an integer tag would lose.
	EXPECT_TRUE(std::signbit(Captured.Get(4)->GetNumber<double>()));
	EXPECT_TRUE(Captured.Get(5)->ToBoolean());
	EXPECT_STREQ(Captured.Get(6)->ToString(), "text");
	// A lone surrogate becomes U+FFFD; an embedded NUL stays.
	EXPECT_STREQ(Captured.Get(7)->ToString(), "\xEF\xBF\xBDx");
	size_t iLength = 0;
	// The length comes from ToString's out parameter, since the text stops early at the NUL for
	// any C string function.
	EXPECT_EQ(std::string(Captured.Get(8)->ToString(&iLength), 3), std::string("a\0b", 3));
	EXPECT_EQ(iLength, 3u);

	auto* pBytes = static_cast<CArgumentBytes*>(Captured.Get(10));
	ASSERT_EQ(pBytes->GetLength(), 2u);
	EXPECT_EQ(pBytes->GetData()[0], 1);
	EXPECT_EQ(pBytes->GetData()[1], 2);

	// ToObject with the class yields the native Thing behind the script object made by new
	// Thing(4).
	auto* pThing = static_cast<CThing*>(Captured.Get(11)->ToObject(m_pThingClass));
	ASSERT_NE(pThing, nullptr);
	EXPECT_EQ(pThing->m_iId, 4);

	auto* pArray = static_cast<CArgumentArray*>(Captured.Get(12));
	ASSERT_EQ(pArray->GetCount(), 2u);
	EXPECT_EQ(pArray->Get(0)->GetType(), ARGUMENT_INTEGER);
	ASSERT_EQ(pArray->Get(1)->GetType(), ARGUMENT_ARRAY);
	EXPECT_EQ(static_cast<CArgumentArray*>(pArray->Get(1))->Get(0)->GetNumber<int>(), 2);

	const CVector3D& Vector = static_cast<CArgumentVector3D*>(Captured.Get(15))->m_Value;
	EXPECT_EQ(Vector.x, 1.0f);
	EXPECT_EQ(Vector.y, 2.0f);
	EXPECT_EQ(Vector.z, 3.0f);
	EXPECT_EQ(static_cast<CArgumentVector2D*>(Captured.Get(16))->m_Value.y, 5.0f);
	// 2147483648 is one past INT32_MAX, so it travels as a double and must still read back
	// exactly.
	EXPECT_EQ(Captured.Get(19)->GetNumber<int64_t>(), 2147483648);
	EXPECT_EQ(static_cast<CArgumentArray*>(Captured.Get(20))->GetCount(), 0u);
}

TEST_F(JSValuesTest, ValuesComeBackAsTheyWent)
{
	// Each entry is true when echo behaved; the last expression joins the indexes of failed
	// entries, so an empty string means all passed. Objects and functions keep their identity,
	// while the Thing class and the ArrayBuffer come back as different objects.
	Strong<CArgument> pResult = Evaluate(R"(
		var thing = new Thing(2), plain = {a: [1]}, buffer = new Uint8Array([9]).buffer;
		var results = [
			echo(5) === 5, echo(2.5) === 2.5, echo('t\u00e9') === 't\u00e9', echo('a\0b').length === 3,
			echo(true) === true, echo(null) === null, echo(undefined) === undefined,
			echo(thing) === thing, echo(plain) === plain, echo(Thing) !== Thing,
			echo(function(x) { return x * 3; })(4) === 12,
			describe(echo(buffer)) === 'bytes:9' && echo(buffer) !== buffer,
			describe(echo([1, 'x', [null]])) === 'array:[number:1,string:x,array:[null]]',
			describe(echo(new Vec3(7, 8, 9))) === 'Vec3:7,8,9',
		];
		results.map((ok, i) => ok ? '' : i).join('')
	)");
	ASSERT_NE(pResult, nullptr) << m_strLog;
	EXPECT_STREQ(pResult->ToString(), "");
}

TEST_F(JSValuesTest, ConversionsRefuseWhatCannotBeConverted)
{
	Strong<CArgument> pResult = Evaluate(R"(
		var cyclic = [1]; cyclic.push(cyclic);
		var sparse = []; sparse.length = 4294967295;
		var messages = [];
		for (let value of [cyclic, sparse])
			try { capture(value); messages.push('converted'); } catch (e) { messages.push(e.message); }
		messages.join('|')
	)");
	ASSERT_NE(pResult, nullptr) << m_strLog;
	// The cyclic array hits the recursion limit; the sparse one, of 2^32 - 1 elements, is refused
	// for its length.
	EXPECT_STREQ(pResult->ToString(), "too much recursion|array of 4294967295 elements is too long to convert");
}

TEST_F(JSValuesTest, ScriptFunctionsCalledByTheEngine)
{
	// throws dereferences null, so a call from the engine sees a script exception.
	ASSERT_TRUE(Run("function add(a, b) { return a + b; } function throws() { null.x; }"));
	Strong<CFunction> pAdd = GetFunction("add");
	ASSERT_NE(pAdd, nullptr);
	CArgumentArray Arguments;
	Arguments.AddNumber(2);
	Arguments.AddString("x");
	CReturnValue Results;
	ASSERT_TRUE(pAdd->Call(Arguments, &Results));
	ASSERT_EQ(Results.GetCount(), 1u);
	EXPECT_STREQ(Results.Get(0)->ToString(), "2x");

	Strong<CFunction> pThrows = GetFunction("throws");
	ASSERT_NE(pThrows, nullptr);
	Testing::CLogCapture Capture;
	// A throwing script function makes Call return false and logs the message and position; column
	// 58 is the 1-based position of null in the single line of text.
	EXPECT_FALSE(pThrows->Call(Arguments, &Results));
	std::string strLog = Capture.Take();
	EXPECT_EQ(strLog, Error("TypeError: null has no properties") + Error("File: test.js Line: 1 Column: 58"));

	// Natives take script functions and call them back.
	Strong<CArgument> pResult = Evaluate("callMe(function(a, b) { return a * b; }, 6, 7)");
	ASSERT_NE(pResult, nullptr);
	EXPECT_EQ(pResult->GetNumber<int>(), 42);
}

TEST_F(JSValuesTest, EngineFunctionsLiveAsLongAsTheirScriptFunction)
{
	// Adopt takes over the creation reference, so the count starts at 1, held by pFunction.
	auto pFunction = Strong<CRecordingFunction>::Adopt(new CRecordingFunction);
	// The fixture holds this argument until the release below; produce returns it to the script,
	// which keeps it in f.
	m_pProduce = new CArgumentFunction(pFunction);
	Strong<CArgument> pResult = Evaluate("var f = produce(); f('a', 1, [true])");
	ASSERT_NE(pResult, nullptr);
	EXPECT_STREQ(pResult->ToString(), "from the engine");
	EXPECT_EQ(pFunction->m_iCalls, 1);
	ASSERT_EQ(pFunction->m_Arguments.GetCount(), 3u);
	EXPECT_STREQ(pFunction->m_Arguments.Get(0)->ToString(), "a");
	EXPECT_EQ(pFunction->m_Arguments.Get(2)->GetType(), ARGUMENT_ARRAY);

	m_pProduce->Release();
	m_pProduce = nullptr;
	// Once the fixture lets go, the script function stored in f still holds the engine function,
	// keeping its count above 1.
	EXPECT_GT(pFunction->GetRefCount(), 1);
	ASSERT_TRUE(Run("f = null;"));
	// After f is cleared, collection must drop the script side's reference, leaving only the one
	// held by pFunction.
	m_pVM->CollectGarbage();
	EXPECT_EQ(pFunction->GetRefCount(), 1);
}

TEST_F(JSValuesTest, FunctionsTakenOutsideAnyEntryKeepTheirEnvironment)
{
	// tell is called later from outside any script and must still see describe from this
	// environment.
	ASSERT_TRUE(Run("function tell() { return typeof describe; }"));
	JSContext* pContext = m_pVM->GetContext();
	CArgumentArray Values;
	{
		JSAutoRealm Realm(pContext, m_pEnvironment->GetGlobal());
		JS::RootedObject Global(pContext, m_pEnvironment->GetGlobal());
		JS::RootedValue Value(pContext);
		ASSERT_TRUE(JS_GetProperty(pContext, Global, "tell", &Value));
		// No environment is running, so AddJSValue is given null; the later result shows the
		// function still resolves names in its own global.
		ASSERT_EQ(m_pVM->GetCurrentEnvironment(), nullptr);
		ASSERT_TRUE(m_pVM->AddJSValue(&Values, nullptr, Value));
	}
	ASSERT_EQ(Values.Get(0)->GetType(), ARGUMENT_FUNCTION);
	CReturnValue Results;
	// Called with no arguments from plain engine code; "function" coming back means describe was
	// visible.
	ASSERT_TRUE(static_cast<CArgumentFunction*>(Values.Get(0))->GetFunction()->Call(CArgumentArray(), &Results));
	ASSERT_EQ(Results.GetCount(), 1u);
	EXPECT_STREQ(Results.Get(0)->ToString(), "function");
}
