#pragma once

namespace Talvex3D
{

// Plain two- and three-component vectors of 32-bit floats, laid out as they travel: x, y(, z).
class CVector2D
{
  public:
	CVector2D() = default;
	CVector2D(float x, float y) : x(x), y(y)
	{
	}

	bool operator==(const CVector2D&) const = default;

	float x = 0.0f;
	float y = 0.0f;
};

class CVector3D
{
  public:
	CVector3D() = default;
	CVector3D(float x, float y, float z) : x(x), y(y), z(z)
	{
	}

	bool operator==(const CVector3D&) const = default;

	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
};

static_assert(sizeof(CVector2D) == 8 && sizeof(CVector3D) == 12, "vectors are serialised as their bytes");

} // namespace Talvex3D
