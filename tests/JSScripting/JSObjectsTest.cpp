// Reflected classes, natives and engine objects in scripts: construction, methods, properties,
// namespaces, identity, lifetime and objects that cross from one environment to another.

#include "../Engine/LogCapture.h"
#include "JSTestSupport.h"

#include <algorithm>

using namespace Talvex3D;
using namespace Talvex3D::Testing;

namespace
{

// Runs the script and returns the text of its completion value.
std::string Text(JSTest& Test, const char* szScript)
{
	Strong<CArgument> pResult = Test.Evaluate(szScript);
	if (pResult == nullptr)
		return "<failed> " + Test.m_strLog;
	if (!pResult->IsString())
		return std::string("<") + pResult->GetTypeName() + ">";
	return pResult->ToString();
}

// The message of what the expression throws.
std::string Thrown(JSTest& Test, const std::string& strExpression)
{
	std::string strScript = "'use strict'; try { " + strExpression + "; 'nothing thrown'; } catch (e) { e.message; }";
	return Text(Test, strScript.c_str());
}

} // namespace

TEST_F(JSTest, MethodsPropertiesAndNamespaces)
{
	EXPECT_EQ(Text(*this, "var t = new Thing(7); t.value = 2.5;"
	                      "[t.getId(), t.value, t.name, t.self() === t, t instanceof Thing].join()"),
	          "7,2.5,thing7,true,true");
	EXPECT_EQ(Text(*this, "[sub.twice(4), alias.twice(5), sub === alias, answer, (counter = 3, counter)].join()"),
	          "8,10,true,42,3");
	EXPECT_EQ(Text(*this, "[Thing.prototype.getId.length, Thing.prototype.self.name,"
	                      " Object.getOwnPropertyDescriptor(Thing.prototype, 'value').get.name,"
	                      " Object.getOwnPropertyDescriptor(Thing.prototype, 'value').set.name,"
	                      " Object.getOwnPropertyDescriptor(Thing.prototype, 'name').set,"
	                      " Object.getOwnPropertyDescriptor(this, 'echo').writable, echo.length].join()"),
	          "0,self,get value,set value,,false,1");
	// The class hierarchy follows the reflected parents.
	EXPECT_EQ(Text(*this, "String(Object.getPrototypeOf(Plain.prototype) === Thing.prototype)"), "true");
	// Class names are cut to 63 characters.
	EXPECT_EQ(Text(*this, "AClassNameOfSeventyCharactersThatIsLongerThanTheSixtyThreeTheBufferHolds.name"),
	          std::string("AClassNameOfSeventyCharactersThatIsLongerThanTheSixtyThreeTheBufferHolds").substr(0, 63));
}

TEST_F(JSTest, MisuseFailsWithTheBindingsMessages)
{
	EXPECT_EQ(Thrown(*this, "Vec3(1, 2, 3)"), "Constructor Vec3 requires 'new'");
	EXPECT_EQ(Thrown(*this, "new Plain()"), "Illegal constructor.");
	EXPECT_EQ(Thrown(*this, "new Thing('x')"), "Expected integer for argument 1");
	EXPECT_EQ(Thrown(*this, "Thing.prototype.getId.call({})"),
	          "'getId' called on an object that does not implement interface Referenceable.");
	EXPECT_EQ(Thrown(*this, "Thing.prototype.getId()"),
	          "'getId' called on an object that does not implement interface Referenceable.");
	EXPECT_EQ(Thrown(*this, "fail()"), "boom 7");
	EXPECT_EQ(Thrown(*this, "new Thing(1).extra = 1"), "can't define property \"extra\": Object is not extensible");
	EXPECT_EQ(Thrown(*this, "new Thing(1).name = 'x'"), "setting getter-only property \"name\"");
	EXPECT_EQ(Thrown(*this, "answer = 1"), "setting getter-only property \"answer\"");
	// Plain objects stay extensible; the prototypes, which every environment shares, do not.
	EXPECT_EQ(Thrown(*this, "var o = {}; o.extra = 1; Thing.prototype.extra = 2"),
	          "can't define property \"extra\": Proxy is not extensible");
}

TEST_F(JSTest, VectorsAnswerToIndexes)
{
	EXPECT_EQ(Text(*this, "var v = new Vec3(1, 2, 3); var w = new Vec2(4, 5);"
	                      "var before = [v[0] === v.x, v[1] === v.y, v[2] === v.z, w[0], w[1]].join();"
	                      "v[1] = 7; before + '|' + v.y"),
	          "true,true,true,4,5|7");
}

TEST_F(JSTest, WrappersKeepEngineObjectsAliveUntilCollected)
{
	// Made by a script: alive while the script can reach it.
	ASSERT_TRUE(Run("var made = new Thing(1);"));
	m_pVM->CollectGarbage();
	EXPECT_EQ(CThing::m_iAlive, 1);
	ASSERT_TRUE(Run("made = null;"));
	m_pVM->CollectGarbage();
	EXPECT_EQ(CThing::m_iAlive, 0);

	// Made by the engine and kept by a script after the engine let it go.
	auto* pThing = new CThing(m_pThingClass, 2);
	Weak<CThing> pWatch(pThing);
	m_pProduce = new CArgumentObject(pThing);
	pThing->Release();
	ASSERT_TRUE(Run("var kept = produce();"));
	m_pProduce->Release();
	m_pProduce = nullptr;
	m_pVM->CollectGarbage();
	ASSERT_NE(pWatch.Get(), nullptr);
	EXPECT_EQ(pWatch->GetRefCount(), 0);
	EXPECT_EQ(Text(*this, "kept.name"), "thing2");
	ASSERT_TRUE(Run("kept = null;"));
	m_pVM->CollectGarbage();
	EXPECT_EQ(pWatch.Get(), nullptr);

	// Held by the engine, dropped by the script: the object stays, its wrapper is made again.
	auto pHeld = Strong<CThing>::Adopt(new CThing(m_pThingClass, 3));
	m_pProduce = new CArgumentObject(pHeld);
	ASSERT_TRUE(Run("var first = produce(); var same = produce() === first; first.value = 4; first = null;"));
	m_pVM->CollectGarbage();
	EXPECT_EQ(Text(*this, "[same, produce().value, produce() === produce()].join()"), "true,4,true");
	m_pProduce->Release();
	m_pProduce = nullptr;
	EXPECT_EQ(pHeld->GetRefCount(), 1);
	Weak<CThing> pHeldWatch(pHeld);
	pHeld = nullptr;
	// The script's last wrapper still exists until it is collected.
	EXPECT_NE(pHeldWatch.Get(), nullptr);
	m_pVM->CollectGarbage();
	EXPECT_EQ(pHeldWatch.Get(), nullptr);
	EXPECT_EQ(CJSReferenceable::m_iUserDataCount, m_iPrototypes);
}

// A script that makes and drops engine objects every frame, never asking for a collection: every
// frame runs in full and what is kept for the script stays level.
TEST_F(JSTest, ObjectsMadeAndDroppedEveryFrameStayBounded)
{
	ASSERT_TRUE(Run(R"(
		function frame() {
			for (var i = 0; i < 2000; i++) {
				var thing = new Thing(i);
				var vector = new Vec3(thing.value, 2, 3);
			}
		}
	)")) << m_strLog;
	Strong<CFunction> pFrame = GetFunction("frame");
	ASSERT_NE(pFrame, nullptr);
	int iLargestAlive = 0;
	int32_t iLargestWrappers = 0;
	for (int iFrame = 0; iFrame < 300; iFrame++)
	{
		Testing::CLogCapture Capture;
		bool bResult = pFrame->Call(CArgumentArray(), nullptr);
		std::string strLog = Capture.Take();
		ASSERT_TRUE(bResult) << "frame " << iFrame << ": " << strLog;
		iLargestAlive = std::max(iLargestAlive, CThing::m_iAlive);
		iLargestWrappers = std::max(iLargestWrappers, CJSReferenceable::m_iUserDataCount);
	}
	EXPECT_LT(iLargestAlive, 100000);
	EXPECT_LT(iLargestWrappers, 200000);
	pFrame = nullptr;
	m_pVM->CollectGarbage();
	EXPECT_EQ(CThing::m_iAlive, 0);
}

TEST_F(JSTest, ObjectsCrossEnvironments)
{
	CJSScriptEnvironment* pOther = NewEnvironment();
	ASSERT_NE(pOther, nullptr);
	ASSERT_TRUE(Run("var here = new Thing(5); capture(here, {tag: 'plain'});"));
	m_pProduce = m_pCaptured->Get(0)->Clone();
	std::string strResult;
	{
		Strong<CArgument> pResult =
		    Evaluate("var there = produce(); capture(there);"
		             "[there.getId(), there instanceof Thing, echo(there) === there, there.self() === there,"
		             " Thing.prototype.getId.call(there), there.name].join()",
		             pOther);
		ASSERT_NE(pResult, nullptr) << m_strLog;
		strResult = pResult->ToString();
	}
	EXPECT_EQ(strResult, "5,true,true,true,5,thing5");
	EXPECT_EQ(static_cast<CThing*>(m_pCaptured->Get(0)->ToObject(m_pThingClass))->m_iId, 5);

	// A plain object of one environment is usable in the other.
	m_pProduce->Release();
	m_pProduce = nullptr;
	ASSERT_TRUE(Run("capture(here, {tag: 'plain'});"));
	m_pProduce = m_pCaptured->Get(1)->Clone();
	Strong<CArgument> pTag = Evaluate("produce().tag", pOther);
	ASSERT_NE(pTag, nullptr);
	EXPECT_STREQ(pTag->ToString(), "plain");
	// And comes back as itself where it was made.
	EXPECT_EQ(Text(*this, "var again = {}; capture(again); String(echo(again) === again)"), "true");
}

TEST_F(JSTest, ScriptFunctionsAreReflectedFunctions)
{
	EXPECT_EQ(Text(*this, "var f = reflection.createFunction(function(a) { return a + 1; });"
	                      "collectAllGarbage(); String(reflection.call(f, 2))"),
	          "3");
	EXPECT_EQ(Thrown(*this, "reflection.call(reflection.createFunction(() => { throw new Error('inner'); }))"),
	          "Function call failed");
	// The failed function reported its own error where it was called.
	EXPECT_EQ(m_strLog, Error("Error: inner") + Error("File: test.js Line: 1 Column: 77"));
}

// The prototypes and constructors of the engine's classes, the objects they make and the built-ins
// of the machine's realm that those lead to are shared by every environment: one environment's
// attempts to change them fail, and another sees them as they were.
TEST_F(JSTest, SharedClassesCannotBeChangedByAnEnvironment)
{
	CJSScriptEnvironment* pOther = NewEnvironment();
	ASSERT_NE(pOther, nullptr);
	ASSERT_TRUE(Run("var shared = new Thing(3); capture(shared);"));
	m_pProduce = m_pCaptured->Get(0)->Clone();
	const char* const rgszAttacks[] = {
	    "Thing.prototype.getId = function() { return -1; }",
	    "Object.defineProperty(Thing.prototype, 'getId', {value: function() { return -1; }})",
	    "delete Thing.prototype.self",
	    "Thing.prototype.extra = 1",
	    "Object.setPrototypeOf(Plain.prototype, Object.prototype)",
	    "Thing.extra = 1",
	    "Vec3.prototype.distance = function() { return -1; }",
	    "Object.getPrototypeOf(Thing.prototype).toString = function() { return 'forged'; }",
	    "Object.getPrototypeOf(Object.getPrototypeOf(Thing.prototype)).toString = function() { return 'forged'; }",
	    "Object.getPrototypeOf(Thing).call = null",
	    "Thing.prototype.getId.extra = 1",
	    "Object.getOwnPropertyDescriptor(Thing.prototype, 'value').get.extra = 1",
	    "Object.setPrototypeOf(shared, {getId: function() { return -1; }})",
	    "shared.getId = function() { return -1; }",
	    "try { shared.getId.call({}); } catch (e) { Object.getPrototypeOf(e).name = 'Forged'; }",
	};
	for (const char* szAttack : rgszAttacks)
	{
		EXPECT_NE(Thrown(*this, szAttack), "nothing thrown") << szAttack;
		// Outside strict mode the same assignments fail silently.
		Run(szAttack);
	}

	Strong<CArgument> pSeen = Evaluate(
	    "var there = produce();"
	    "[new Thing(5).getId(), there.getId(), 'extra' in Thing.prototype, typeof Thing.prototype.self,"
	    " Object.getPrototypeOf(Plain.prototype) === Thing.prototype, 'extra' in Thing,"
	    " new Vec3(3, 4, 0).distance(new Vec3(0, 0, 0)), String(new Thing(1)), Thing.prototype.getId.extra,"
	    " there instanceof Thing, (function() { try { there.getId.call({}); } catch (e) { return e.name; } })()"
	    "].join()",
	    pOther);
	ASSERT_NE(pSeen, nullptr) << m_strLog;
	EXPECT_STREQ(pSeen->ToString(), "5,3,false,function,true,false,5,[object Object],,true,Error");

	// What an environment makes of its own stays its own to change, classes built on engine classes too.
	EXPECT_EQ(Text(*this, "class Mine extends Thing { twice() { return 2; } }"
	                      "Mine.prototype.extra = 1; Mine.prototype.twice = function() { return 3; };"
	                      "var o = {}; o.extra = 2; var t = new Thing(6);"
	                      "[Mine.prototype.twice(), Mine.prototype.extra, Mine.prototype instanceof Thing, o.extra,"
	                      " t.getId(), Object.isFrozen(Thing.prototype)].join()"),
	          "3,1,true,2,6,true");
}
