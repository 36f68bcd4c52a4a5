#pragma once

namespace Talvex3D
{

// A 3D vector of 32-bit floats; angles are radians.
class CVector3D
{
public:
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;

	constexpr CVector3D() = default;
	constexpr CVector3D(float fX, float fY, float fZ) : x(fX), y(fY), z(fZ) {}

	constexpr CVector3D operator+(const CVector3D& v) const { return {x + v.x, y + v.y, z + v.z}; }
	constexpr CVector3D operator-(const CVector3D& v) const { return {x - v.x, y - v.y, z - v.z}; }
	constexpr CVector3D operator*(float f) const { return {x * f, y * f, z * f}; }
	constexpr bool operator==(const CVector3D& v) const = default;

	constexpr float DotProduct(const CVector3D& v) const { return x * v.x + y * v.y + z * v.z; }
	float AbsDotProduct(const CVector3D& v) const;
	constexpr CVector3D CrossProduct(const CVector3D& v) const
	{
		return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
	}
	constexpr float SquaredLength() const { return DotProduct(*this); }
	float Length() const;
	// Scales to length 1 when the length is above 0; returns the former length.
	float Normalise();

	// In the XY plane; z is kept.
	CVector3D AddPolar(float fDistance, float fAngle) const;
	// this + (r sin(theta) cos(phi), r sin(theta) sin(phi), r cos(theta))
	CVector3D AddSpherical(float fRadius, float fTheta, float fPhi) const;
	// this + (v - this) * t; t is not clamped.
	CVector3D Extrapolate(const CVector3D& v, float t) const { return *this + (v - *this) * t; }
	// Along the arc from this to v (both unit vectors); t is not clamped.
	CVector3D SphericalExtrapolate(const CVector3D& v, float t) const;
	// (distance from the Z axis, angle in the XY plane, z)
	CVector3D CartesianToPolar() const;
	// (length, angle from the Z axis, angle in the XY plane)
	CVector3D CartesianToSpherical() const;
};

} // namespace Talvex3D
