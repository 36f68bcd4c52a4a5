#pragma once

#include <Engine/Chunk.h>

namespace Talvex3D
{

// The invisible root of an HBF file: the document's chunks are its children.
//
// An HBF file: "HBF", a mode byte ('Z' for a zlib-compressed body, 0xFF for a plain one), the u32
// version (6, 7 or 8) and, in version 8, one more u32. A plain body is the root's u32 type id and
// the root's chunk body. A compressed body is the u32 unpacked size, the u32 packed size, a u32
// kept here, and the packed zlib bytes, which inflate to the type id and body of a plain one.
class CRootChunk : public CChunk
{
  public:
	static constexpr uint8_t MODE_COMPRESSED = 'Z';
	static constexpr uint8_t MODE_PLAIN = 0xFF;
	static constexpr uint32_t NO_VALUE = 0xFFFFFFFF;

	CRootChunk() : CChunk(0)
	{
	}

	// True for the magic, a known mode and an accepted version.
	static bool IsHeader(const uint8_t Head[4]);
	static bool IsVersion(uint32_t iVersion)
	{
		return iVersion >= 6 && iVersion <= 8;
	}

	// Reads what follows the magic, mode and version, which the caller has read and checked;
	// the version must have been set with SetVersion.
	bool ReadFile(Stream* pStream, bool bCompressed);

	bool IsCompressed() const
	{
		return m_bCompressed;
	}
	uint32_t GetCompressedValue() const
	{
		return m_iCompressedValue;
	}

  private:
	bool ReadPlain(Stream* pStream);
	bool ReadCompressed(Stream* pStream);
	bool ReadBody(Stream* pStream);

	uint32_t m_iCompressedValue = NO_VALUE;
	bool m_bCompressed = false;
};

} // namespace Talvex3D
