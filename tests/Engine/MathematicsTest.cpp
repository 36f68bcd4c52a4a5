/*
 * Tests CMatrix4x4 and the vector classes. The matrix works on row vectors: TransformCoordinate
 * multiplies a point, as a row, by the matrix, so translation sits in the fourth row.
 * SetMultiply(a, b) gives a times b, even when the result is one of its operands. SetInverse
 * returns the inverse and one over the determinant, or false for a singular matrix with the
 * adjugate left in place. The vector tests cover the spherical step between unit vectors,
 * normalising, cross product, and the polar and spherical forms.
 */
#include <Engine/Mathematics/Matrix4x4.h>
#include <Engine/Mathematics/Vector.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Talvex3D;

namespace
{

constexpr float HALF_PI = std::numbers::pi_v<float> / 2.0f;

void ExpectNear(const CVector3D& actual, const CVector3D& expected)
{
	EXPECT_NEAR(actual.x, expected.x, 1e-5f);
	EXPECT_NEAR(actual.y, expected.y, 1e-5f);
	EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

CMatrix4x4 Identity()
{
	CMatrix4x4 m;
	m.SetIdentity();
	return m;
}

// Fills the 16 elements in the order of m[], so each group of four in a call is one row.
CMatrix4x4 Matrix(std::initializer_list<float> elements)
{
	CMatrix4x4 m;
	int i = 0;
	for (float f : elements)
		m.m[i++] = f;
	return m;
}

} // namespace

TEST(Matrix4x4, RowVectorsTurnAndMoveAsTheRowsSay)
{
	CMatrix4x4 m;
	m.SetRotateZ(HALF_PI);
	ExpectNear(m.TransformCoordinate({1, 0, 0}), {0, 1, 0});
	m.SetRotateX(HALF_PI);
	ExpectNear(m.TransformCoordinate({0, 1, 0}), {0, 0, 1});
	m.SetRotateY(HALF_PI);
	ExpectNear(m.TransformCoordinate({0, 0, 1}), {1, 0, 0});

	m.SetTranslate({5, 6, 7});
	// m(4, 1) counts from 1: row 4, column 1 holds the x translation.
	EXPECT_EQ(m(4, 1), 5.0f);
	ExpectNear(m.TransformCoordinate({1, 2, 3}), {6, 8, 10});
	m.SetScale({2, 3, 4});
	ExpectNear(m.TransformCoordinate({1, 1, 1}), {2, 3, 4});

	// X first, then Y, then Z: (0,1,0) -> X 90 -> (0,0,1) -> Y 90 -> (1,0,0) -> Z 90 -> (0,1,0)
	m.SetRotate({HALF_PI, HALF_PI, HALF_PI});
	ExpectNear(m.TransformCoordinate({0, 1, 0}), {0, 1, 0});
	// (1,0,0) is unchanged by X, turned by Y 90 to (0,0,-1), then unchanged by Z.
	ExpectNear(m.TransformCoordinate({1, 0, 0}), {0, 0, -1});
}

TEST(Matrix4x4, MultiplyIsRowByColumnAndMayWriteIntoAnOperand)
{
	// Worked entries: row 1 of a, (1,2,0,0), times column 1 of b, (2,1,0,0), gives 4; row 4 of a,
	// (3,0,0,1), times column 2 of b, (0,1,0,4), gives 4.
	CMatrix4x4 a = Matrix({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1});
	CMatrix4x4 b = Matrix({2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1});
	CMatrix4x4 expected = Matrix({4, 2, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 6, 4, 0, 1});
	CMatrix4x4 c;
	c.SetMultiply(a, b);
	EXPECT_EQ(c, expected);
	// Writing into a must still use a's old values for every entry.
	a.SetMultiply(a, b);
	EXPECT_EQ(a, expected);
}

TEST(Matrix4x4, InverseUndoesAndSingularKeepsTheAdjugate)
{
	// The last column is (0,0,0,1), so the determinant is that of the upper 3x3: 2·(3·4 − 0·1) +
	// 1·(1·1 − 3·0) = 25.
	CMatrix4x4 m = Matrix({2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, 6, 7, 1});
	CMatrix4x4 inverse, product;
	float fInverseDeterminant = 0;
	ASSERT_TRUE(inverse.SetInverse(m, fInverseDeterminant));
	EXPECT_NEAR(fInverseDeterminant, 1.0f / 25.0f, 1e-7f);
	product.SetMultiply(m, inverse);
	for (int i = 0; i < 16; i++)
		EXPECT_NEAR(product.m[i], Identity().m[i], 1e-5f) << i;

	CMatrix4x4 identity = Identity();
	ASSERT_TRUE(identity.SetInverse(identity, fInverseDeterminant));
	EXPECT_EQ(fInverseDeterminant, 1.0f);
	EXPECT_EQ(identity, Identity());

	// Rank 3: the adjugate of diag(1, 2, 0, 1) is diag(0, 0, 2, 0).
	CMatrix4x4 singular = Matrix({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
	// Set to 7 first, to show that a failed inverse leaves it untouched.
	fInverseDeterminant = 7;
	EXPECT_FALSE(inverse.SetInverse(singular, fInverseDeterminant));
	EXPECT_EQ(fInverseDeterminant, 7.0f);
	EXPECT_EQ(inverse, Matrix({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}));
}

TEST(Vector, SphericalFormFollowsTheArcBetweenUnitVectors)
{
	CVector3D from(1, 0, 0), to(0, 1, 0);
	// The factor runs from 0 at from to 1 at to; 0.5 lands halfway along the arc, at 45 degrees.
	ExpectNear(from.SphericalExtrapolate(to, 1.0f), to);
	ExpectNear(from.SphericalExtrapolate(to, 0.0f), from);
	float f = std::sqrt(0.5f);
	ExpectNear(from.SphericalExtrapolate(to, 0.5f), {f, f, 0});
	ExpectNear(from.SphericalExtrapolate({0.6f, 0.8f, 0}, 1.0f), {0.6f, 0.8f, 0});

	CVector2D result = CVector2D(1, 0).SphericalExtrapolate({0, 1}, 1.0f);
	EXPECT_NEAR(result.x, 0.0f, 1e-6f);
	EXPECT_NEAR(result.y, 1.0f, 1e-6f);
}

TEST(Vector, ZeroVectorKeepsItsValueAndHasNoAngles)
{
	CVector3D zero;
	// Normalise returns the length it divided by. A zero vector returns 0 and stays zero.
	EXPECT_EQ(zero.Normalise(), 0.0f);
	EXPECT_EQ(zero, CVector3D());
	EXPECT_EQ(zero.CartesianToSpherical(), CVector3D());

	CVector3D v(0, 3, 4);
	EXPECT_EQ(v.Normalise(), 5.0f);
	ExpectNear(v, {0, 0.6f, 0.8f});
	// The spherical form starts with the length, 2 here, and its other two parts are 0 for a
	// vector on the z axis.
	ExpectNear(CVector3D(0, 0, 2).CartesianToSpherical(), {2, 0, 0});
	// The polar form gives the xy length, the angle in that plane (a right angle for the y axis)
	// and z unchanged.
	ExpectNear(CVector3D(0, 2, 5).CartesianToPolar(), {2, HALF_PI, 5});
	ExpectNear(CVector3D(1, 0, 0).CrossProduct({0, 1, 0}), {0, 0, 1});
}
