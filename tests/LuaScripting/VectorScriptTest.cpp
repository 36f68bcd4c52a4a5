/*
 * Lua scripts exercise the built-in Vec2, Vec3 and Matrix4x4 classes through the fixture's Run. A
 * test passes only when the script finishes without a failed assert or an uncaught error, and the
 * captured console log is streamed into the failure message. The scripts check constructors,
 * tostring formatting, property access, arithmetic methods and the error text raised for wrong
 * argument types, wrong 'this' and bad indices.
 */
#include "LuaTestFixture.h"

namespace LuaTest
{

// The built-in value classes as scripts see them.
using VectorScript = LuaFixture;

TEST_F(VectorScript, Vec3)
{
	// a_copy_of routes v through callBack, whose native returns a clone of the Lua function's
	// result, so the copy can be changed without touching v. For v = (3, 4, 0), length is sqrt(9 +
	// 16) = 5, and normalise returns that old length while leaving (0.6, 0.8, 0). absDotProduct
	// sums the absolute products: |-1·1| + |2·1| + |3·-1| = 6. Extrapolate with factor 2 gives a +
	// 2(b - a) = (1,0,0) + (-2,2,0) = (-1,2,0). addPolar(2, pi/2) adds (2cos, 2sin) = (0, 2).
	EXPECT_TRUE(Run(R"(
		local function near(a, b) return math.abs(a - b) < 1e-5 end
		local function same(v, x, y, z) return near(v.x, x) and near(v.y, y) and near(v.z, z) end
		local function a_copy_of(v) return callBack(function() return v end) end

		assert(same(Vec3(), 0, 0, 0) and same(Vec3(1), 1, 0, 0) and same(Vec3(1, 2, 3), 1, 2, 3))
		assert(not pcall(Vec3, "a"))
		assert(tostring(Vec3(1, 2, 3)) == "X: 1.000 Y: 2.000 Z: 3.000")
		local ok, err = pcall(tostring, Vec3(1e38, 1e38, 1e38))
		assert(not ok and err:find("Unable to generate the string"), err)

		local v = Vec3(3, 4, 0)
		assert(v.length == 5 and v.squaredLength == 25)
		ok, err = pcall(function() v.length = 1 end)
		assert(not ok and err:find("property 'length' readonly"), err)
		-- values that pass through the engine come back as new instances
		local copy = a_copy_of(v)
		copy.x = 10
		assert(v.x == 3 and copy.x == 10 and not rawequal(v, copy))
		assert(v:normalise() == 5 and same(v, 0.6, 0.8, 0))
		local zero = Vec3()
		assert(zero:normalise() == 0 and same(zero, 0, 0, 0))

		local a, b = Vec3(1, 0, 0), Vec3(0, 1, 0)
		assert(near(a:distance(b), math.sqrt(2)) and a:squaredDistance(b) == 2)
		assert(a:dotProduct(b) == 0 and Vec3(-1, 2, 3):absDotProduct(Vec3(1, 1, -1)) == 6)
		assert(same(a:crossProduct(b), 0, 0, 1) and same(a:midPoint(b), 0.5, 0.5, 0))
		assert(same(a:interpolate(b, 2), 0, 1, 0) and same(a:extrapolate(b, 2), -1, 2, 0))
		assert(same(a:sphericalInterpolate(b, 0.5), math.sqrt(0.5), math.sqrt(0.5), 0))
		assert(same(a:sphericalInterpolate(b, 1), 0, 1, 0))
		assert(same(a:addPolar(2, math.pi / 2), 1, 2, 0))
		assert(same(Vec3(0, 0, 1):addSpherical(2, math.pi / 2, 0), 2, 0, 1))
		assert(same(Vec3(0, 2, 7):cartesianToPolar(), 2, math.pi / 2, 7))
		assert(same(Vec3(0, 0, 2):cartesianToSpherical(), 2, 0, 0))
		-- a table of three numbers is a vector too
		assert(a:dotProduct({1, 2, 3}) == 1)
		ok, err = pcall(a.dotProduct, a, {1, 2})
		assert(not ok and err:find("Expected Vector3D for argument 1"), err)
		ok, err = pcall(a.dotProduct, Vec2(1, 2), a)
		assert(not ok and err:find("Vec3 expected for 'this'"), err)
	)")) << m_strLog;
}

TEST_F(VectorScript, Vec2)
{
	// Extrapolate with factor 3 on a = (1,0) and b = (0,1) gives (1,0) + 3·(-1,1) = (-2,3).
	// cartesianToPolar of (0,-3) yields radius 3 at angle -pi/2.
	EXPECT_TRUE(Run(R"(
		local function near(a, b) return math.abs(a - b) < 1e-5 end
		local function same(v, x, y) return near(v.x, x) and near(v.y, y) end
		assert(same(Vec2(), 0, 0) and same(Vec2(3), 3, 0) and tostring(Vec2(1, 2)) == "X: 1.000 Y: 2.000")
		local v = Vec2(1, 2)
		v.y = 5
		assert(v.y == 5 and v.x == 1)
		local a, b = Vec2(1, 0), Vec2(0, 1)
		assert(same(a:interpolate(b, -3), 2, -1) and same(a:extrapolate(b, 3), -2, 3))
		assert(same(a:sphericalExtrapolate(b, 2), -1, 0) and same(a:sphericalInterpolate(b, 2), 0, 1))
		assert(same(a:addPolar(1, math.pi), 0, 0) and same(Vec2(0, -3):cartesianToPolar(), 3, -math.pi / 2))
	)")) << m_strLog;
}

TEST_F(VectorScript, Matrix4x4)
{
	// m42 is element 13 because (4-1)·4 + (2-1) = 13, and getVector3(3) reads m41..m43 = (0,7,0).
	// Valid element indices run 0 to 15 and rows 0 to 3. Each set call replaces the whole matrix,
	// so scaling by (2,3,4) after a translation still maps (1,1,1) to (2,3,4). With row vectors, s
	// then t maps (1,1,1) to (2,2,2) + (1,0,0) = (3,2,2), and s·t·t gives (4,2,2). setInverse of
	// that matrix returns 1/8, the reciprocal of the scale determinant 8, and returns a single nil
	// for a singular matrix.
	EXPECT_TRUE(Run(R"(
		local function near(a, b) return math.abs(a - b) < 1e-5 end
		local function same(v, x, y, z) return near(v.x, x) and near(v.y, y) and near(v.z, z) end

		local m = Matrix4x4()
		assert(m.m11 == 1 and m.m22 == 1 and m.m12 == 0 and m.m44 == 1)
		m.m42 = 7
		assert(m:getElement(13) == 7 and same(m:getVector3(3), 0, 7, 0))
		m:setElement(0, 2)
		assert(m.m11 == 2)
		for _, call in ipairs({function() m:getElement(16) end, function() m:getElement(-1) end,
				function() m:setElement(16, 1) end, function() m:getVector3(4) end}) do
			local ok, err = pcall(call)
			assert(not ok and err:find("invalid index"), err)
		end

		m:setTranslate(Vec3(1, 2, 3))
		assert(same(m:transformCoordinate(Vec3(1, 1, 1)), 2, 3, 4))
		m:setScale(Vec3(2, 3, 4))
		assert(same(m:transformCoordinate(Vec3(1, 1, 1)), 2, 3, 4))
		m:setRotateZ(math.pi / 2)
		assert(same(m:transformCoordinate(Vec3(1, 0, 0)), 0, 1, 0))
		m:setRotate(Vec3(math.pi / 2, math.pi / 2, math.pi / 2))
		assert(same(m:transformCoordinate(Vec3(0, 1, 0)), 0, 1, 0))

		-- scale then move, as row vectors: p * S * T
		local s, t = Matrix4x4(), Matrix4x4()
		s:setScale(Vec3(2, 2, 2))
		t:setTranslate(Vec3(1, 0, 0))
		m:setMultiply(s, t)
		assert(same(m:transformCoordinate(Vec3(1, 1, 1)), 3, 2, 2))
		m:setIdentity()
		m:multiply(s, t, t)
		assert(same(m:transformCoordinate(Vec3(1, 1, 1)), 4, 2, 2))

		local inverse = Matrix4x4()
		assert(near(inverse:setInverse(m), 1 / 8))
		assert(same(inverse:transformCoordinate(Vec3(4, 2, 2)), 1, 1, 1))
		assert(inverse:setInverse(Matrix4x4()) == 1 and inverse.m11 == 1 and inverse.m41 == 0)
		local singular = Matrix4x4()
		singular:setScale(Vec3(1, 0, 1))
		assert(inverse:setInverse(singular) == nil)
		assert(select("#", inverse:setInverse(singular)) == 1)
		local ok, err = pcall(m.setInverse, m, Vec3())
		assert(not ok and err:find("Expected Matrix4x4 for argument 1"), err)
	)")) << m_strLog;
}

} // namespace LuaTest
