#pragma once

#include <Engine/Mathematics/Vector.h>

namespace Talvex3D
{

// A 4x4 matrix of 32-bit floats, row-major: element (row r, column c), both from 1, is
// m[(r - 1) * 4 + (c - 1)]. Points are row vectors multiplied on the left (p' = p * M), so the
// translation lies in row 4. A new matrix is all zero.
class CMatrix4x4
{
  public:
	bool operator==(const CMatrix4x4&) const = default;

	float& operator()(int iRow, int iColumn)
	{
		return m[(iRow - 1) * 4 + (iColumn - 1)];
	}
	float operator()(int iRow, int iColumn) const
	{
		return m[(iRow - 1) * 4 + (iColumn - 1)];
	}

	void SetIdentity();
	void SetTranslate(const CVector3D& v);
	void SetScale(const CVector3D& v);
	void SetRotateX(float fAngle);
	void SetRotateY(float fAngle);
	void SetRotateZ(float fAngle);
	// RotateX(v.x) * RotateY(v.y) * RotateZ(v.z)
	void SetRotate(const CVector3D& v);
	// this = a * b; either may be this matrix.
	void SetMultiply(const CMatrix4x4& a, const CMatrix4x4& b);
	// this = inverse of matrix (either may be this matrix) and fInverseDeterminant = 1 / determinant.
	// When the determinant is 0 this holds the adjugate, not divided, and the result is false.
	bool SetInverse(const CMatrix4x4& matrix, float& fInverseDeterminant);
	// p * M without the division by w.
	CVector3D TransformCoordinate(const CVector3D& p) const;

	float m[16] = {};
};

static_assert(sizeof(CMatrix4x4) == 64, "a matrix is serialised as its sixteen floats");

} // namespace Talvex3D
