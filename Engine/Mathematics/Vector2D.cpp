#include <Engine/Mathematics/Vector.h>

#include <algorithm>
#include <cmath>

namespace Talvex3D
{

float CVector2D::Length() const
{
	return std::sqrt(SquaredLength());
}

float CVector2D::Normalise()
{
	float fLength = Length();
	if (fLength > 0.0f)
		*this = *this * (1.0f / fLength);
	return fLength;
}

CVector2D CVector2D::AddPolar(float fDistance, float fAngle) const
{
	return {x + fDistance * std::cos(fAngle), y + fDistance * std::sin(fAngle)};
}

CVector2D CVector2D::SphericalExtrapolate(const CVector2D& v, float t) const
{
	// The part of v at right angles to this gives the direction of the arc.
	float fDot = std::clamp(DotProduct(v), -1.0f, 1.0f);
	float fAngle = std::acos(fDot) * t;
	CVector2D r = v - *this * fDot;
	r.Normalise();
	return *this * std::cos(fAngle) + r * std::sin(fAngle);
}

CVector2D CVector2D::CartesianToPolar() const
{
	return {Length(), std::atan2(y, x)};
}

} // namespace Talvex3D
