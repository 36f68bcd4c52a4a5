#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Talvex3D
{

// The handshake values both ends of a websocket compute (RFC 6455, section 4).
std::string EncodeBase64(const uint8_t* pData, size_t iLength);
// Sec-WebSocket-Accept for a Sec-WebSocket-Key.
std::string WebSocketAccept(std::string_view strKey);

} // namespace Talvex3D
