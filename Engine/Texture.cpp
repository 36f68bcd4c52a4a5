/*
 * Holds the mip levels of a texture as buffers of 4 bytes per pixel. A Texture owns a fixed array
 * of CMipLevel and answers width, height and alpha from its current level, giving 0 or false when
 * that index is out of range.
 */
#include <Engine/Memory.h>
#include <Engine/Texture.h>

#include <cstdlib>

namespace Talvex3D
{

CMipLevel::~CMipLevel()
{
	_GFree(m_pPixels);
}

void CMipLevel::Clear()
{
	_GFree(m_pPixels);
	m_pPixels = nullptr;
	m_iWidth = m_iHeight = 0;
	m_iSize = 0;
	m_bHasAlpha = false;
}

bool CMipLevel::Allocate(uint64_t iWidth, uint64_t iHeight)
{
	Clear();
	if (iWidth == 0 || iHeight == 0)
		return true;
	// Dividing instead of multiplying catches overflow. With a 64-bit size_t, a width and height
	// of 2^31 each would need 2^64 bytes and are refused.
	if (iWidth > SIZE_MAX / 4 / iHeight)
		return false;
	size_t iSize = static_cast<size_t>(iWidth * iHeight * 4);
	m_pPixels = static_cast<uint8_t*>(std::calloc(iSize, 1));
	if (m_pPixels == nullptr)
		return false;
	m_iWidth = iWidth;
	m_iHeight = iHeight;
	m_iSize = iSize;
	return true;
}

Texture::Texture(size_t iLevelCount) : m_iLevelCount(iLevelCount), m_pLevels(new CMipLevel[iLevelCount])
{
}

Texture::~Texture()
{
	delete[] m_pLevels;
}

CMipLevel* Texture::GetMipLevel(size_t iIndex)
{
	return iIndex < m_iLevelCount ? &m_pLevels[iIndex] : nullptr;
}

CMipLevel* Texture::Current()
{
	return GetMipLevel(m_iCurrentLevel);
}

uint64_t Texture::GetWidth()
{
	CMipLevel* pLevel = Current();
	return pLevel != nullptr ? pLevel->GetWidth() : 0;
}

uint64_t Texture::GetHeight()
{
	CMipLevel* pLevel = Current();
	return pLevel != nullptr ? pLevel->GetHeight() : 0;
}

bool Texture::HasAlpha()
{
	CMipLevel* pLevel = Current();
	return pLevel != nullptr && pLevel->HasAlpha();
}

} // namespace Talvex3D
