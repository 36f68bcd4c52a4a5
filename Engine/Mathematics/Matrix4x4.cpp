/*
 * Implements a 4x4 float matrix for row vectors: a point is multiplied on the left, so translation
 * sits in row 4 and a product a·b applies a first, then b. Elements use 1-based (row, column) and
 * are stored row by row, with (r, c) at m[(r-1)*4 + c-1] as SetMultiply writes them. Every Set
 * method replaces the whole matrix, and SetMultiply and SetInverse accept the matrix itself as an
 * argument.
 */
#include <Engine/Mathematics/Matrix4x4.h>

#include <cmath>
#include <cstring>

namespace Talvex3D
{

void CMatrix4x4::SetIdentity()
{
	std::memset(m, 0, sizeof(m));
	m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void CMatrix4x4::SetTranslate(const CVector3D& v)
{
	// Every element outside the translation row is reset, so any earlier rotation or scale is
	// lost.
	SetIdentity();
	(*this)(4, 1) = v.x;
	(*this)(4, 2) = v.y;
	(*this)(4, 3) = v.z;
}

void CMatrix4x4::SetScale(const CVector3D& v)
{
	SetIdentity();
	(*this)(1, 1) = v.x;
	(*this)(2, 2) = v.y;
	(*this)(3, 3) = v.z;
}

void CMatrix4x4::SetRotateX(float fAngle)
{
	SetIdentity();
	// Angle in radians; with row vectors, fAngle = π/2 takes (0, 1, 0) to (0, 0, 1).
	float fSin = std::sin(fAngle), fCos = std::cos(fAngle);
	(*this)(2, 2) = fCos;
	(*this)(2, 3) = fSin;
	(*this)(3, 2) = -fSin;
	(*this)(3, 3) = fCos;
}

void CMatrix4x4::SetRotateY(float fAngle)
{
	SetIdentity();
	// With this layout π/2 takes (1, 0, 0) to (0, 0, -1).
	float fSin = std::sin(fAngle), fCos = std::cos(fAngle);
	(*this)(1, 1) = fCos;
	(*this)(1, 3) = -fSin;
	(*this)(3, 1) = fSin;
	(*this)(3, 3) = fCos;
}

void CMatrix4x4::SetRotateZ(float fAngle)
{
	SetIdentity();
	// With this layout π/2 takes (1, 0, 0) to (0, 1, 0).
	float fSin = std::sin(fAngle), fCos = std::cos(fAngle);
	(*this)(1, 1) = fCos;
	(*this)(1, 2) = fSin;
	(*this)(2, 1) = -fSin;
	(*this)(2, 2) = fCos;
}

void CMatrix4x4::SetRotate(const CVector3D& v)
{
	CMatrix4x4 y, z;
	SetRotateX(v.x);
	y.SetRotateY(v.y);
	z.SetRotateZ(v.z);
	// The product Rx·Ry·Rz rotates a row vector about X first, then Y, then Z.
	SetMultiply(*this, y);
	SetMultiply(*this, z);
}

void CMatrix4x4::SetMultiply(const CMatrix4x4& a, const CMatrix4x4& b)
{
	// Summed into a local array and copied at the end, so a or b may be this object, as SetRotate
	// and MultiplyArguments rely on.
	float rgfResult[16];
	for (int iRow = 1; iRow <= 4; iRow++)
	{
		for (int iColumn = 1; iColumn <= 4; iColumn++)
		{
			float fSum = 0.0f;
			for (int k = 1; k <= 4; k++)
				fSum += a(iRow, k) * b(k, iColumn);
			rgfResult[(iRow - 1) * 4 + (iColumn - 1)] = fSum;
		}
	}
	std::memcpy(m, rgfResult, sizeof(m));
}

bool CMatrix4x4::SetInverse(const CMatrix4x4& matrix, float& fInverseDeterminant)
{
	// Every read of e finishes before m is written, so matrix may be this object itself.
	const float* e = matrix.m;
	float inv[16];

	// Cofactors, already transposed: inv is the adjugate of m.
	inv[0] = e[5] * e[10] * e[15] - e[5] * e[11] * e[14] - e[9] * e[6] * e[15] + e[9] * e[7] * e[14] +
	         e[13] * e[6] * e[11] - e[13] * e[7] * e[10];
	inv[4] = -e[4] * e[10] * e[15] + e[4] * e[11] * e[14] + e[8] * e[6] * e[15] - e[8] * e[7] * e[14] -
	         e[12] * e[6] * e[11] + e[12] * e[7] * e[10];
	inv[8] = e[4] * e[9] * e[15] - e[4] * e[11] * e[13] - e[8] * e[5] * e[15] + e[8] * e[7] * e[13] +
	         e[12] * e[5] * e[11] - e[12] * e[7] * e[9];
	inv[12] = -e[4] * e[9] * e[14] + e[4] * e[10] * e[13] + e[8] * e[5] * e[14] - e[8] * e[6] * e[13] -
	          e[12] * e[5] * e[10] + e[12] * e[6] * e[9];
	inv[1] = -e[1] * e[10] * e[15] + e[1] * e[11] * e[14] + e[9] * e[2] * e[15] - e[9] * e[3] * e[14] -
	         e[13] * e[2] * e[11] + e[13] * e[3] * e[10];
	inv[5] = e[0] * e[10] * e[15] - e[0] * e[11] * e[14] - e[8] * e[2] * e[15] + e[8] * e[3] * e[14] +
	         e[12] * e[2] * e[11] - e[12] * e[3] * e[10];
	inv[9] = -e[0] * e[9] * e[15] + e[0] * e[11] * e[13] + e[8] * e[1] * e[15] - e[8] * e[3] * e[13] -
	         e[12] * e[1] * e[11] + e[12] * e[3] * e[9];
	inv[13] = e[0] * e[9] * e[14] - e[0] * e[10] * e[13] - e[8] * e[1] * e[14] + e[8] * e[2] * e[13] +
	          e[12] * e[1] * e[10] - e[12] * e[2] * e[9];
	inv[2] = e[1] * e[6] * e[15] - e[1] * e[7] * e[14] - e[5] * e[2] * e[15] + e[5] * e[3] * e[14] +
	         e[13] * e[2] * e[7] - e[13] * e[3] * e[6];
	inv[6] = -e[0] * e[6] * e[15] + e[0] * e[7] * e[14] + e[4] * e[2] * e[15] - e[4] * e[3] * e[14] -
	         e[12] * e[2] * e[7] + e[12] * e[3] * e[6];
	inv[10] = e[0] * e[5] * e[15] - e[0] * e[7] * e[13] - e[4] * e[1] * e[15] + e[4] * e[3] * e[13] +
	          e[12] * e[1] * e[7] - e[12] * e[3] * e[5];
	inv[14] = -e[0] * e[5] * e[14] + e[0] * e[6] * e[13] + e[4] * e[1] * e[14] - e[4] * e[2] * e[13] -
	          e[12] * e[1] * e[6] + e[12] * e[2] * e[5];
	inv[3] = -e[1] * e[6] * e[11] + e[1] * e[7] * e[10] + e[5] * e[2] * e[11] - e[5] * e[3] * e[10] -
	         e[9] * e[2] * e[7] + e[9] * e[3] * e[6];
	inv[7] = e[0] * e[6] * e[11] - e[0] * e[7] * e[10] - e[4] * e[2] * e[11] + e[4] * e[3] * e[10] +
	         e[8] * e[2] * e[7] - e[8] * e[3] * e[6];
	inv[11] = -e[0] * e[5] * e[11] + e[0] * e[7] * e[9] + e[4] * e[1] * e[11] - e[4] * e[3] * e[9] -
	          e[8] * e[1] * e[7] + e[8] * e[3] * e[5];
	inv[15] = e[0] * e[5] * e[10] - e[0] * e[6] * e[9] - e[4] * e[1] * e[10] + e[4] * e[2] * e[9] + e[8] * e[1] * e[6] -
	          e[8] * e[2] * e[5];

	// Expansion along row 1, whose cofactors are inv[0], inv[4], inv[8] and inv[12]; for a uniform
	// scale of 2 this is 2·2·2·1 = 8.
	float fDeterminant = e[0] * inv[0] + e[1] * inv[4] + e[2] * inv[8] + e[3] * inv[12];
	// Only an exact zero counts as singular; m then holds the unscaled adjugate and
	// fInverseDeterminant is left unwritten.
	if (fDeterminant == 0.0f)
	{
		std::memcpy(m, inv, sizeof(m));
		return false;
	}
	fInverseDeterminant = 1.0f / fDeterminant;
	// In the scale-2 example fInverseDeterminant is 0.125, so inv[0] = 4 becomes 0.5 and inv[15] =
	// 8 becomes 1.
	for (int i = 0; i < 16; i++)
		m[i] = inv[i] * fInverseDeterminant;
	return true;
}

CVector3D CMatrix4x4::TransformCoordinate(const CVector3D& p) const
{
	const CMatrix4x4& t = *this;
	// p is taken as (x, y, z, 1) times the matrix and column 4 is ignored, so there is no division
	// by w; a translation of (5, 0, 0) maps (1, 2, 3) to (6, 2, 3).
	return {p.x * t(1, 1) + p.y * t(2, 1) + p.z * t(3, 1) + t(4, 1),
	        p.x * t(1, 2) + p.y * t(2, 2) + p.z * t(3, 2) + t(4, 2),
	        p.x * t(1, 3) + p.y * t(2, 3) + p.z * t(3, 3) + t(4, 3)};
}

} // namespace Talvex3D
