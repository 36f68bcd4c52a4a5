/*
 * Float 3D vector operations: lengths, in-place normalising, polar and spherical offsets, arc-wise
 * extrapolation and coordinate conversions. Angles are radians; spherical theta runs from +Z, phi
 * from +X in the XY plane.
 */
#include <Engine/Mathematics/Vector.h>

#include <algorithm>
#include <cmath>

namespace Talvex3D
{

float CVector3D::AbsDotProduct(const CVector3D& v) const
{
	// Sums absolute products, not the absolute dot product: (1, 1, 0) with (1, -1, 0) gives 2
	// where DotProduct gives 0.
	return std::fabs(x * v.x) + std::fabs(y * v.y) + std::fabs(z * v.z);
}

float CVector3D::Length() const
{
	return std::sqrt(SquaredLength());
}

float CVector3D::Normalise()
{
	float fLength = Length();
	if (fLength > 0.0f)
		*this = *this * (1.0f / fLength);
	// Returns the length before scaling; a zero vector stays zero and returns 0.
	return fLength;
}

CVector3D CVector3D::AddPolar(float fDistance, float fAngle) const
{
	return {x + fDistance * std::cos(fAngle), y + fDistance * std::sin(fAngle), z};
}

CVector3D CVector3D::AddSpherical(float fRadius, float fTheta, float fPhi) const
{
	float fSinTheta = std::sin(fTheta);
	return *this + CVector3D(fRadius * fSinTheta * std::cos(fPhi), fRadius * fSinTheta * std::sin(fPhi),
	                         fRadius * std::cos(fTheta));
}

CVector3D CVector3D::SphericalExtrapolate(const CVector3D& v, float t) const
{
	// The part of v at right angles to this gives the direction of the arc.
	float fDot = std::clamp(DotProduct(v), -1.0f, 1.0f);
	float fAngle = std::acos(fDot) * t;
	// If v is parallel to this, r stays zero; for this (1, 0, 0), v (0, 1, 0), t 0.5 the result is
	// (0.707, 0.707, 0).
	CVector3D r = v - *this * fDot;
	r.Normalise();
	return *this * std::cos(fAngle) + r * std::sin(fAngle);
}

CVector3D CVector3D::CartesianToPolar() const
{
	return {std::sqrt(x * x + y * y), std::atan2(y, x), z};
}

CVector3D CVector3D::CartesianToSpherical() const
{
	float fLength = Length();
	// The zero vector has no direction: both its angles are 0.
	float fTheta = fLength > 0.0f ? std::acos(std::clamp(z / fLength, -1.0f, 1.0f)) : 0.0f;
	return {fLength, fTheta, std::atan2(y, x)};
}

} // namespace Talvex3D
