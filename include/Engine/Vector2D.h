#pragma once

namespace Talvex3D
{

// A 2D vector of 32-bit floats; angles are radians.
class CVector2D
{
public:
	float x = 0.0f;
	float y = 0.0f;

	constexpr CVector2D() = default;
	constexpr CVector2D(float fX, float fY) : x(fX), y(fY) {}

	constexpr CVector2D operator+(const CVector2D& v) const { return {x + v.x, y + v.y}; }
	constexpr CVector2D operator-(const CVector2D& v) const { return {x - v.x, y - v.y}; }
	constexpr CVector2D operator*(float f) const { return {x * f, y * f}; }
	constexpr bool operator==(const CVector2D& v) const = default;

	constexpr float DotProduct(const CVector2D& v) const { return x * v.x + y * v.y; }
	constexpr float SquaredLength() const { return x * x + y * y; }
	float Length() const;
	// Scales to length 1 when the length is above 0; returns the former length.
	float Normalise();

	CVector2D AddPolar(float fDistance, float fAngle) const;
	// this + (v - this) * t; t is not clamped.
	CVector2D Extrapolate(const CVector2D& v, float t) const { return *this + (v - *this) * t; }
	// Along the arc from this to v (both unit vectors); t is not clamped.
	CVector2D SphericalExtrapolate(const CVector2D& v, float t) const;
	// (distance from the origin, angle)
	CVector2D CartesianToPolar() const;
};

} // namespace Talvex3D
