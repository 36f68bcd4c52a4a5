#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Talvex3D
{

class Stream;

// The handshake a client opens with (packet 1), read field by field. A fixed field that the
// packet does not hold reads as 0; the password and the nickname record whether they were read
// whole, because a cut password or nickname refuses the client on its own. Admission judges
// what was read, so every payload reads.
struct tConnectRequest
{
	static constexpr size_t MIN_SIZE = 0;
	// Nicknames are 1 to 31 bytes.
	static constexpr size_t MaxNicknameLength = 31;

	uint32_t m_uiProtocol = 0;
	uint32_t m_Version[4] = {};
	bool m_bPasswordRead = false;
	std::string m_strPassword;
	// Length as sent; the nickname is read only when it is 1..31.
	uint16_t m_usNicknameLength = 0;
	bool m_bNicknameRead = false;
	// The sent bytes up to the first zero byte.
	char m_szNickname[256] = {};
	uint8_t m_ucGame = 0;
	uint8_t m_ucGameVersion = 0;

	// Always true.
	bool Read(Stream* pStream);

	// Whether a nickname (as read, up to its zero byte) may be used: at least one character,
	// well-formed UTF-8, no control characters, no bidirectional controls (which would reorder
	// the log line or chat line around it), and no white space at either end (a blank name, or
	// one that looks like another's).
	static bool IsValidNickname(const char* szNickname);
	// Whether a.b.c.d is at least the minimum: the first three parts compare strictly in turn,
	// the build part may be equal.
	static bool IsVersionAccepted(const uint32_t version[4], const int32_t minimum[4]);
};

} // namespace Talvex3D
