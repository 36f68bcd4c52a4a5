#include "PngDecoder.h"

#include <Engine/Chunk.h>

#include <cstdlib>
#include <png.h>

namespace Talvex3D
{

// Textures larger than this are refused rather than allocated.
static constexpr uint32_t MaxSide = 16384;
static constexpr uint64_t MaxPixels = 4096 * 4096;
// Deflate cannot expand its input by more than this factor, so an image whose raw rows could not
// come out of the bytes present is a lie about its size.
static constexpr uint64_t MaxInflateRatio = 1032;

static void ReadFromStream(png_structp pPng, png_bytep pData, png_size_t iLength)
{
	Stream* pStream = static_cast<Stream*>(png_get_io_ptr(pPng));
	if (pStream->Read(pData, iLength) != iLength)
		png_error(pPng, "unexpected end of data");
}

// libpng's errors end the decoding of this image; its warnings are of no interest here.
static void OnError(png_structp pPng, png_const_charp)
{
	png_longjmp(pPng, 1);
}

static void OnWarning(png_structp, png_const_charp)
{
}

// Widens each row in place, from its end, to four bytes per pixel.
static void ExpandToRGBA(CMipLevel& Level, int iChannels)
{
	const size_t iWidth = static_cast<size_t>(Level.GetWidth());
	for (uint64_t y = 0; y < Level.GetHeight(); y++)
	{
		uint8_t* pRow = Level.GetPixels() + y * iWidth * 4;
		for (size_t x = iWidth; x-- > 0;)
		{
			const uint8_t* pIn = pRow + x * iChannels;
			uint8_t* pOut = pRow + x * 4;
			uint8_t R, G, B, A;
			switch (iChannels)
			{
			case 1:
				R = G = B = pIn[0];
				A = 255;
				break;
			case 2:
				R = G = B = pIn[0];
				A = pIn[1];
				break;
			case 3:
				R = pIn[0];
				G = pIn[1];
				B = pIn[2];
				A = 255;
				break;
			default:
				R = pIn[0];
				G = pIn[1];
				B = pIn[2];
				A = pIn[3];
				break;
			}
			pOut[0] = R;
			pOut[1] = G;
			pOut[2] = B;
			pOut[3] = A;
		}
	}
}

bool DecodePNG(Stream* pStream, CMipLevel& Level)
{
	Level.Clear();
	const uint64_t iInput = GetRemainingLength(pStream);
	png_structp pPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
	if (pPng == nullptr)
		return false;
	png_infop pInfo = png_create_info_struct(pPng);
	png_bytep* volatile pRows = nullptr;
	if (pInfo == nullptr || setjmp(png_jmpbuf(pPng)) != 0)
	{
		std::free(pRows);
		png_destroy_read_struct(&pPng, &pInfo, nullptr);
		Level.Clear();
		return false;
	}

	png_set_read_fn(pPng, pStream, ReadFromStream);
	png_set_user_limits(pPng, MaxSide, MaxSide);
	png_read_info(pPng, pInfo);
	const uint64_t iWidth = png_get_image_width(pPng, pInfo);
	const uint64_t iHeight = png_get_image_height(pPng, pInfo);
	const uint64_t iRawSize = (static_cast<uint64_t>(png_get_rowbytes(pPng, pInfo)) + 1) * iHeight;
	if (iWidth * iHeight > MaxPixels || iRawSize > iInput * MaxInflateRatio)
		png_error(pPng, "image too large");

	// To 8-bit grey, grey and alpha, RGB or RGBA rows.
	png_set_expand(pPng);
	png_set_strip_16(pPng);
	png_set_interlace_handling(pPng);
	png_read_update_info(pPng, pInfo);
	const int iChannels = png_get_channels(pPng, pInfo);
	if (png_get_bit_depth(pPng, pInfo) != 8 || iChannels < 1 || iChannels > 4 ||
	    png_get_rowbytes(pPng, pInfo) != iWidth * iChannels)
		png_error(pPng, "unexpected row format");

	// Rows are decoded straight into the level, then widened in place.
	if (!Level.Allocate(iWidth, iHeight))
		png_error(pPng, "out of memory");
	pRows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * iHeight));
	if (pRows == nullptr)
		png_error(pPng, "out of memory");
	for (uint64_t y = 0; y < iHeight; y++)
		pRows[y] = Level.GetPixels() + y * iWidth * 4;
	png_read_image(pPng, pRows);

	ExpandToRGBA(Level, iChannels);
	Level.SetHasAlpha(iChannels == 2 || iChannels == 4);
	std::free(pRows);
	png_destroy_read_struct(&pPng, &pInfo, nullptr);
	return true;
}

} // namespace Talvex3D
