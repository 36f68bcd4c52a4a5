#pragma once

#include <Engine/Stream.h>
#include <Engine/Texture.h>

namespace Talvex3D
{

// Decodes a PNG image from the stream's position into the level as RGBA rows. On any failure
// (not a PNG, corrupt or truncated data, an image too large to hold) the level is left empty
// and the result is false.
bool DecodePNG(Stream* pStream, CMipLevel& Level);

} // namespace Talvex3D
