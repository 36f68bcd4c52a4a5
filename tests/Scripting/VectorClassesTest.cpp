// The value classes Vec2, Vec3 and Matrix4x4 as each language's scripts use them.
#include "LanguageResourceFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Talvex3D::Testing;
using testing::ElementsAre;

namespace
{

using VectorClasses = LanguageResourceTest;

// Wrong, missing and null arguments, and methods called on the wrong value: each language's
// script sees the same text.
TEST_F(VectorClasses, BadArgumentsAndThisGiveTheSameErrorInEveryLanguage)
{
	// Each row holds the same call in Lua, JavaScript and Squirrel, in that order, then the text
	// each script should see; the 'this' is null row has no JavaScript source. A Lua method called
	// with a dot, or with call in the other two, passes its first value as 'this', which is how
	// the wrong-class rows are made. A field assignment is checked as a one-argument call, so a
	// bad value reports argument 1, and a missing argument reports the same as a wrong one. The
	// last row shows that three numbers pass as a Vector3D, while two for midPoint do not.
	ExpectSeenInEveryLanguage({
	    {"Vec3(1, 2, 3):dotProduct('a')", "new Vec3(1, 2, 3).dotProduct('a')", "Vec3(1, 2, 3).dotProduct(\"a\")",
	     "Expected Vector3D for argument 1"},
	    {"Vec3(1, 2, 3):distance()", "new Vec3(1, 2, 3).distance()", "Vec3(1, 2, 3).distance()",
	     "Expected Vector3D for argument 1"},
	    {"Vec3(1, 2, 3):crossProduct(nil)", "new Vec3(1, 2, 3).crossProduct(null)", "Vec3(1, 2, 3).crossProduct(null)",
	     "Expected Vector3D for argument 1"},
	    {"Vec3(1, 2, 3):midPoint({1, 2})", "new Vec3(1, 2, 3).midPoint([1, 2])", "Vec3(1, 2, 3).midPoint([1, 2])",
	     "Expected Vector3D for argument 1"},
	    {"Vec3(1, 2, 3):interpolate(Vec3(), 'x')", "new Vec3(1, 2, 3).interpolate(new Vec3(), 'x')",
	     "Vec3(1, 2, 3).interpolate(Vec3(), \"x\")", "Expected number for argument 2"},
	    {"Vec3(1, 2, 3):addSpherical(1, 2)", "new Vec3(1, 2, 3).addSpherical(1, 2)", "Vec3(1, 2, 3).addSpherical(1, 2)",
	     "Expected number for argument 3"},
	    {"local v = Vec3() v.x = 'a'", "let v = new Vec3(); v.x = 'a'", "local v = Vec3(); v.x = \"a\"",
	     "Expected number for argument 1"},
	    {"Vec3(1, 2, 3).dotProduct(Vec2(1, 2), Vec3())",
	     "new Vec3(1, 2, 3).dotProduct.call(new Vec2(1, 2), new Vec3())",
	     "Vec3(1, 2, 3).dotProduct.call(Vec2(1, 2), Vec3())", "Vec3 expected for 'this'"},
	    {"Vec3(1, 2, 3).normalise(Matrix4x4())", "new Vec3(1, 2, 3).normalise.call(new Matrix4x4())",
	     "Vec3(1, 2, 3).normalise.call(Matrix4x4())", "Vec3 expected for 'this'"},
	    {"Vec3(1, 2, 3).cartesianToPolar(nil)", nullptr, "Vec3(1, 2, 3).cartesianToPolar.call(null)", "'this' is null"},
	    {"Vec2(1, 2):interpolate(Vec3(), 1)", "new Vec2(1, 2).interpolate(new Vec3(), 1)",
	     "Vec2(1, 2).interpolate(Vec3(), 1)", "Expected Vector2D for argument 1"},
	    {"Vec2(1, 2):addPolar(1)", "new Vec2(1, 2).addPolar(1)", "Vec2(1, 2).addPolar(1)",
	     "Expected number for argument 2"},
	    {"local v = Vec2() v.y = {}", "let v = new Vec2(); v.y = {}", "local v = Vec2(); v.y = {}",
	     "Expected number for argument 1"},
	    {"Vec2(1, 2).cartesianToPolar(Vec3())", "new Vec2(1, 2).cartesianToPolar.call(new Vec3())",
	     "Vec2(1, 2).cartesianToPolar.call(Vec3())", "Vec2 expected for 'this'"},
	    {"Matrix4x4():setTranslate('a')", "new Matrix4x4().setTranslate('a')", "Matrix4x4().setTranslate(\"a\")",
	     "Expected Vector3D for argument 1"},
	    {"Matrix4x4():setRotateX()", "new Matrix4x4().setRotateX()", "Matrix4x4().setRotateX()",
	     "Expected number for argument 1"},
	    {"Matrix4x4():setInverse(Vec3())", "new Matrix4x4().setInverse(new Vec3())", "Matrix4x4().setInverse(Vec3())",
	     "Expected Matrix4x4 for argument 1"},
	    {"Matrix4x4():setMultiply(Matrix4x4())", "new Matrix4x4().setMultiply(new Matrix4x4())",
	     "Matrix4x4().setMultiply(Matrix4x4())", "Expected Matrix4x4 for argument 2"},
	    {"Matrix4x4():multiply(Matrix4x4(), 1)", "new Matrix4x4().multiply(new Matrix4x4(), 1)",
	     "Matrix4x4().multiply(Matrix4x4(), 1)", "Expected Matrix4x4 for argument 2"},
	    {"Matrix4x4():getElement(16)", "new Matrix4x4().getElement(16)", "Matrix4x4().getElement(16)", "invalid index"},
	    {"Matrix4x4():getVector3(-1)", "new Matrix4x4().getVector3(-1)", "Matrix4x4().getVector3(-1)", "invalid index"},
	    {"Matrix4x4():setElement(1, 'a')", "new Matrix4x4().setElement(1, 'a')", "Matrix4x4().setElement(1, \"a\")",
	     "Expected number for argument 2"},
	    {"local m = Matrix4x4() m.m23 = 'a'", "let m = new Matrix4x4(); m.m23 = 'a'",
	     "local m = Matrix4x4(); m.m23 = \"a\"", "Expected number for argument 1"},
	    {"Matrix4x4().transformCoordinate(Vec3(), Vec3())",
	     "new Matrix4x4().transformCoordinate.call(new Vec3(), new Vec3())",
	     "Matrix4x4().transformCoordinate.call(Vec3(), Vec3())", "Matrix4x4 expected for 'this'"},
	    {"Matrix4x4().setIdentity(Vec2())", "new Matrix4x4().setIdentity.call(new Vec2())",
	     "Matrix4x4().setIdentity.call(Vec2())", "Matrix4x4 expected for 'this'"},
	    {"Vec3(1, 2, 3):dotProduct({1, 2, 3})", "new Vec3(1, 2, 3).dotProduct([1, 2, 3])",
	     "Vec3(1, 2, 3).dotProduct([1, 2, 3])", "ok"},
	});
}

// What the members give, read back the same in every language.
TEST_F(VectorClasses, MembersGiveTheSameValuesInEveryLanguage)
{
	// The expected line traces as follows. a × b = (1,0,0) × (0,2,0) = (0,0,2), and
	// squaredDistance is 1 + 4 = 5. interpolate with factor 5 clamps to 1 and gives b, so y is 2,
	// and b.length is 2. normalise returns v's length before scaling, 5, and leaves v at (0.6,
	// 0.8, 0).
	WriteResource("resources/lua", R"(<script src="main.lua" type="server" language="lua"/>)", {{"main.lua", R"(
local a, b = Vec3(1, 0, 0), Vec3(0, 2, 0)
local c = a:crossProduct(b)
local m = Matrix4x4()
m:setTranslate(Vec3(1, 2, 3))
m.m11 = 2
local p = m:transformCoordinate(Vec3(1, 1, 1))
local v = Vec3(3, 4, 0)
report(c.x, c.y, c.z, a:squaredDistance(b), a:interpolate(b, 5).y, b.length, v:normalise(), v.y,
	p.x, p.y, p.z, m.m41, m:getElement(0), Vec2(3, 4):interpolate(Vec2(), 0.5).x, m:setInverse(Matrix4x4()))
)"}});
	// Setting m11 = 2 after setTranslate keeps the translation, so (1,1,1) goes to (2·1 + 1, 1 +
	// 2, 1 + 3) = (3, 3, 4). m11 scales x, the translation's x sits in m41 and reads back as 1,
	// and getElement(0) reads m11, which is 2. The Vec2 halfway from (3,4) to the origin has x
	// 1.5.
	WriteResource("resources/js", R"(<script src="main.js" type="server" language="javascript"/>)", {{"main.js", R"(
let a = new Vec3(1, 0, 0), b = new Vec3(0, 2, 0);
let c = a.crossProduct(b);
let m = new Matrix4x4();
m.setTranslate(new Vec3(1, 2, 3));
m.m11 = 2;
let p = m.transformCoordinate(new Vec3(1, 1, 1));
let v = new Vec3(3, 4, 0);
report(c.x, c.y, c.z, a.squaredDistance(b), a.interpolate(b, 5).y, b.length, v.normalise(), v.y,
	p.x, p.y, p.z, m.m41, m.getElement(0), new Vec2(3, 4).interpolate(new Vec2(), 0.5).x, m.setInverse(new Matrix4x4()));
)"}});
	// The Squirrel script makes the same calls with dot syntax and local declarations, so all
	// three report lines must match character for character.
	WriteResource("resources/sq", R"(<script src="main.nut" type="server" language="squirrel"/>)", {{"main.nut", R"(
local a = Vec3(1, 0, 0), b = Vec3(0, 2, 0);
local c = a.crossProduct(b);
local m = Matrix4x4();
m.setTranslate(Vec3(1, 2, 3));
m.m11 = 2;
local p = m.transformCoordinate(Vec3(1, 1, 1));
local v = Vec3(3, 4, 0);
report(c.x, c.y, c.z, a.squaredDistance(b), a.interpolate(b, 5).y, b.length, v.normalise(), v.y,
	p.x, p.y, p.z, m.m41, m.getElement(0), Vec2(3, 4).interpolate(Vec2(), 0.5).x, m.setInverse(Matrix4x4()));
)"}});
	MakeLanguageManager();
	// Resources start one after another, and their reports come back in that order: lua, js, sq.
	for (const char* szName : {"lua", "js", "sq"})
		Start(szName);

	// interpolate clamps its factor to 1; the singular-free identity inverts with determinant 1.
	const char* const Seen = " 0 0 2 5 2 2 5 0.8 3 3 4 1 2 1.5 1";
	// Each report line is the resource name and a colon, then each value after a space, which is
	// why Seen begins with one.
	EXPECT_THAT(TakeReports(),
	            ElementsAre(std::string("lua:") + Seen, std::string("js:") + Seen, std::string("sq:") + Seen));
}

} // namespace
