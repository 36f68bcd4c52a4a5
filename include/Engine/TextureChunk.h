#pragma once

#include <Engine/DataChunk.h>
#include <Engine/TalvexReference.h>
#include <Engine/Texture.h>

namespace Talvex3D
{

// The bytes of one texture level, a child of a texture chunk.
class CImageDataChunk : public CDataChunk
{
  public:
	CImageDataChunk() : CDataChunk(CHUNK_IMAGEDATA)
	{
	}

	// Under a raw-pixel texture, the decoded pixels of the level with this chunk's index;
	// otherwise the stored bytes.
	bool WriteData(Stream* pStream) override;
};

// A texture: a 16-byte description, then one image-data child per level. Once read, its
// children are decoded into a Texture.
//
// Payload: u16 format (0: each level is a PNG file, 1: each level is raw RGBA pixels), u16 kept,
// u32 width and u32 height of level 0 (raw format), u32 kept.
class CTextureChunk : public CChunk
{
  public:
	enum eFormat : uint16_t
	{
		FORMAT_PNG = 0,
		FORMAT_RAW = 1,
	};

	CTextureChunk() : CChunk(CHUNK_TEXTURE)
	{
	}

	bool ReadData(Stream* pStream) override;
	bool WriteData(Stream* pStream) override;
	// Decodes the children into a new texture. Bad image data leaves its level empty.
	void Process() override;

	uint16_t GetFormat() const
	{
		return m_iFormat;
	}
	uint32_t GetWidth() const
	{
		return m_iWidth;
	}
	uint32_t GetHeight() const
	{
		return m_iHeight;
	}
	Texture* GetTexture() const
	{
		return m_pTexture;
	}

  private:
	uint16_t m_iFormat = FORMAT_RAW;
	uint16_t m_iValue = 0;
	uint32_t m_iWidth = 0;
	uint32_t m_iHeight = 0;
	uint32_t m_iExtra = 0;
	Strong<Texture> m_pTexture;
};

} // namespace Talvex3D
