#include <Engine/Matrix4x4.h>

#include <cmath>
#include <cstring>

namespace Talvex3D
{

bool CMatrix4x4::operator==(const CMatrix4x4& m) const
{
	for (int i = 0; i < 16; i++)
	{
		if (m_Elements[i] != m.m_Elements[i])
			return false;
	}
	return true;
}

void CMatrix4x4::SetIdentity()
{
	std::memset(m_Elements, 0, sizeof(m_Elements));
	m_Elements[0] = m_Elements[5] = m_Elements[10] = m_Elements[15] = 1.0f;
}

void CMatrix4x4::SetTranslate(const CVector3D& v)
{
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
	float fSin = std::sin(fAngle), fCos = std::cos(fAngle);
	(*this)(2, 2) = fCos;
	(*this)(2, 3) = fSin;
	(*this)(3, 2) = -fSin;
	(*this)(3, 3) = fCos;
}

void CMatrix4x4::SetRotateY(float fAngle)
{
	SetIdentity();
	float fSin = std::sin(fAngle), fCos = std::cos(fAngle);
	(*this)(1, 1) = fCos;
	(*this)(1, 3) = -fSin;
	(*this)(3, 1) = fSin;
	(*this)(3, 3) = fCos;
}

void CMatrix4x4::SetRotateZ(float fAngle)
{
	SetIdentity();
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
	SetMultiply(*this, y);
	SetMultiply(*this, z);
}

void CMatrix4x4::SetMultiply(const CMatrix4x4& a, const CMatrix4x4& b)
{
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
	std::memcpy(m_Elements, rgfResult, sizeof(m_Elements));
}

bool CMatrix4x4::SetInverse(const CMatrix4x4& matrix, float& fInverseDeterminant)
{
	const float* m = matrix.m_Elements;
	float inv[16];

	// Cofactors, already transposed: inv is the adjugate of m.
	inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
		m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
	inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
		m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
	inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
		m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
	inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
		m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
	inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
		m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
	inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
		m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
	inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
		m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
	inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
		m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
	inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
		m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
	inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
		m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
	inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
		m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
	inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
		m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
	inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
		m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
	inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
		m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
	inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
		m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
	inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
		m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

	float fDeterminant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
	if (fDeterminant == 0.0f)
	{
		std::memcpy(m_Elements, inv, sizeof(m_Elements));
		return false;
	}
	fInverseDeterminant = 1.0f / fDeterminant;
	for (int i = 0; i < 16; i++)
		m_Elements[i] = inv[i] * fInverseDeterminant;
	return true;
}

CVector3D CMatrix4x4::TransformCoordinate(const CVector3D& p) const
{
	const CMatrix4x4& m = *this;
	return {p.x * m(1, 1) + p.y * m(2, 1) + p.z * m(3, 1) + m(4, 1),
		p.x * m(1, 2) + p.y * m(2, 2) + p.z * m(3, 2) + m(4, 2),
		p.x * m(1, 3) + p.y * m(2, 3) + p.z * m(3, 3) + m(4, 3)};
}

} // namespace Talvex3D
