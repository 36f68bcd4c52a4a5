#pragma once

#include <Engine/Resource.h>

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

// One level of a texture: width × height pixels, rows top to bottom, each pixel R, G, B, A.
// An empty level (a level whose image could not be decoded) has no pixels and size 0 × 0.
class CMipLevel
{
  public:
	CMipLevel() = default;
	~CMipLevel();
	CMipLevel(const CMipLevel&) = delete;
	CMipLevel& operator=(const CMipLevel&) = delete;

	// Makes the level width × height with a zeroed block; false (and an empty level) when the
	// size does not fit in memory.
	bool Allocate(uint64_t iWidth, uint64_t iHeight);
	void Clear();

	uint64_t GetWidth() const
	{
		return m_iWidth;
	}
	uint64_t GetHeight() const
	{
		return m_iHeight;
	}
	bool HasAlpha() const
	{
		return m_bHasAlpha;
	}
	void SetHasAlpha(bool bHasAlpha)
	{
		m_bHasAlpha = bHasAlpha;
	}
	uint8_t* GetPixels() const
	{
		return m_pPixels;
	}
	// Width × height × 4.
	size_t GetSize() const
	{
		return m_iSize;
	}

  private:
	uint64_t m_iWidth = 0;
	uint64_t m_iHeight = 0;
	bool m_bHasAlpha = false;
	uint8_t* m_pPixels = nullptr;
	size_t m_iSize = 0;
};

// An image that can be drawn from.
class Surface : public Resource
{
  public:
	virtual uint64_t GetWidth() = 0;
	virtual uint64_t GetHeight() = 0;
	virtual bool HasAlpha() = 0;
	// Surfaces cannot be copied.
	virtual bool CopyTo(Surface*)
	{
		return false;
	}
};

// An in-memory image with one or more levels; width, height and alpha are those of the
// current level.
class Texture : public Surface
{
  public:
	explicit Texture(size_t iLevelCount);
	~Texture() override;

	uint64_t GetWidth() override;
	uint64_t GetHeight() override;
	bool HasAlpha() override;

	// Null past the last level.
	virtual CMipLevel* GetMipLevel(size_t iIndex);
	virtual void Process(float)
	{
	}
	virtual void UpdateLevel(size_t)
	{
	}

	size_t GetLevelCount() const
	{
		return m_iLevelCount;
	}
	size_t GetCurrentLevel() const
	{
		return m_iCurrentLevel;
	}

  private:
	CMipLevel* Current();

	size_t m_iCurrentLevel = 0;
	size_t m_iLevelCount;
	CMipLevel* m_pLevels;
};

} // namespace Talvex3D
