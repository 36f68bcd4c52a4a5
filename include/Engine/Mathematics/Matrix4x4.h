#pragma once

namespace Talvex3D
{

// A 4x4 matrix of 32-bit floats, row-major: element index = (row - 1) * 4 + (column - 1).
class CMatrix4x4
{
  public:
	bool operator==(const CMatrix4x4&) const = default;

	float m[16] = {};
};

static_assert(sizeof(CMatrix4x4) == 64, "a matrix is serialised as its sixteen floats");

} // namespace Talvex3D
