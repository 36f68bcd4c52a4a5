#pragma once

namespace Talvex3D
{

// Plain two- and three-component vectors of 32-bit floats, laid out as they travel: x, y(, z).
// Angles are radians.
class CVector2D
{
  public:
	CVector2D() = default;
	constexpr CVector2D(float x, float y) : x(x), y(y)
	{
	}

	bool operator==(const CVector2D&) const = default;

	CVector2D operator+(const CVector2D& v) const
	{
		return {x + v.x, y + v.y};
	}
	CVector2D operator-(const CVector2D& v) const
	{
		return {x - v.x, y - v.y};
	}
	CVector2D operator*(float f) const
	{
		return {x * f, y * f};
	}

	float DotProduct(const CVector2D& v) const
	{
		return x * v.x + y * v.y;
	}
	float SquaredLength() const
	{
		return x * x + y * y;
	}
	float Length() const;
	// Scales to length 1 when the length is above 0; returns the former length.
	float Normalise();

	CVector2D AddPolar(float fDistance, float fAngle) const;
	// this + (v - this) * t; t is not clamped.
	CVector2D Extrapolate(const CVector2D& v, float t) const
	{
		return *this + (v - *this) * t;
	}
	// Along the arc from this to v (both unit vectors); t is not clamped.
	CVector2D SphericalExtrapolate(const CVector2D& v, float t) const;
	// (distance from the origin, angle)
	CVector2D CartesianToPolar() const;

	float x = 0.0f;
	float y = 0.0f;
};

class CVector3D
{
  public:
	CVector3D() = default;
	constexpr CVector3D(float x, float y, float z) : x(x), y(y), z(z)
	{
	}

	bool operator==(const CVector3D&) const = default;

	CVector3D operator+(const CVector3D& v) const
	{
		return {x + v.x, y + v.y, z + v.z};
	}
	CVector3D operator-(const CVector3D& v) const
	{
		return {x - v.x, y - v.y, z - v.z};
	}
	CVector3D operator*(float f) const
	{
		return {x * f, y * f, z * f};
	}

	float DotProduct(const CVector3D& v) const
	{
		return x * v.x + y * v.y + z * v.z;
	}
	float AbsDotProduct(const CVector3D& v) const;
	CVector3D CrossProduct(const CVector3D& v) const
	{
		return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
	}
	float SquaredLength() const
	{
		return DotProduct(*this);
	}
	float Length() const;
	// Scales to length 1 when the length is above 0; returns the former length.
	float Normalise();

	// In the XY plane; z is kept.
	CVector3D AddPolar(float fDistance, float fAngle) const;
	// this + (r sin(theta) cos(phi), r sin(theta) sin(phi), r cos(theta))
	CVector3D AddSpherical(float fRadius, float fTheta, float fPhi) const;
	// this + (v - this) * t; t is not clamped.
	CVector3D Extrapolate(const CVector3D& v, float t) const
	{
		return *this + (v - *this) * t;
	}
	// Along the arc from this to v (both unit vectors); t is not clamped.
	CVector3D SphericalExtrapolate(const CVector3D& v, float t) const;
	// (distance from the Z axis, angle in the XY plane, z)
	CVector3D CartesianToPolar() const;
	// (length, angle from the Z axis, angle in the XY plane)
	CVector3D CartesianToSpherical() const;

	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
};

static_assert(sizeof(CVector2D) == 8 && sizeof(CVector3D) == 12, "vectors are serialised as their bytes");

} // namespace Talvex3D
