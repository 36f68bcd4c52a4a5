/*
 * Reads a client's handshake into tConnectRequest and judges nicknames and client versions for
 * admission. Short packets are tolerated: fixed fields become 0, and flags record whether the
 * password and nickname were read. Nickname checks walk the text as UTF-8 code points, using a
 * small decoder and three classifiers.
 */
#include <Server/Admission/ConnectRequest.h>

#include <Engine/BinaryReader.h>
#include <Engine/Memory.h>
#include <Engine/Stream.h>
#include <Engine/StringManager.h>

#include <cstring>

namespace Talvex3D
{

bool tConnectRequest::Read(Stream* pStream)
{
	CBinaryReader reader(pStream);
	if (!reader.ReadUInt32(&m_uiProtocol))
		m_uiProtocol = 0;
	for (uint32_t& uiPart : m_Version)
	{
		if (!reader.ReadUInt32(&uiPart))
			uiPart = 0;
	}

	size_t iLength = 0;
	char* szPassword = CBinaryReader::ReadString(pStream, &iLength);
	m_bPasswordRead = szPassword != nullptr;
	// Without a password nothing after it is read, so the nickname stays unread and both game
	// bytes stay 0.
	if (!m_bPasswordRead)
		return true;
	m_strPassword.assign(szPassword, iLength);
	// ReadString hands back a buffer the caller frees. It is copied by length first, so zero bytes
	// inside the password are kept in m_strPassword.
	_GFree(szPassword);

	if (!reader.ReadUInt16(&m_usNicknameLength))
		m_usNicknameLength = 0;
	// This also skips the game bytes, which then stay 0.
	if (m_usNicknameLength == 0 || m_usNicknameLength > MaxNicknameLength)
		return true;
	// The buffer is zeroed and far larger than 31 bytes, so the copy below always finds a
	// terminator. A sent zero byte ends the nickname there.
	char buffer[256] = {};
	m_bNicknameRead = reader.Read(buffer, m_usNicknameLength);
	if (!m_bNicknameRead)
		return true;
	_strlcpy(m_szNickname, buffer, sizeof(m_szNickname));

	if (!reader.ReadUInt8(&m_ucGame))
		m_ucGame = 0;
	if (!reader.ReadUInt8(&m_ucGameVersion))
		m_ucGameVersion = 0;
	return true;
}

namespace
{

// The code point of the UTF-8 sequence at pText (advancing it), or -1 for a malformed one: a
// stray or missing continuation byte, an overlong form, a surrogate, or beyond U+10FFFF.
int32_t DecodeUTF8(const unsigned char*& pText, const unsigned char* pEnd)
{
	const unsigned char c = *pText++;
	if (c < 0x80)
		return c;
	size_t iMore;
	int32_t iCode, iMin;
	// 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and up only code points past
	// U+10FFFF, so they fail here along with stray continuation bytes. Example: C3 A9 starts at
	// 0x03, then (0x03 << 6) | 0x29 = 0xE9.
	if (c >= 0xC2 && c <= 0xDF)
		iMore = 1, iCode = c & 0x1F, iMin = 0x80;
	else if (c >= 0xE0 && c <= 0xEF)
		iMore = 2, iCode = c & 0x0F, iMin = 0x800;
	else if (c >= 0xF0 && c <= 0xF4)
		iMore = 3, iCode = c & 0x07, iMin = 0x10000;
	else
		return -1;
	for (; iMore != 0; --iMore)
	{
		if (pText == pEnd || (*pText & 0xC0) != 0x80)
			return -1;
		iCode = (iCode << 6) | (*pText++ & 0x3F);
	}
	// E0 80 80 decodes to 0, which is below iMin 0x800, so it fails as overlong.
	if (iCode < iMin || iCode > 0x10FFFF || (iCode >= 0xD800 && iCode <= 0xDFFF))
		return -1;
	return iCode;
}

bool IsControl(int32_t iCode)
{
	return iCode < 0x20 || (iCode >= 0x7F && iCode <= 0x9F);
}

// Unicode's bidirectional controls: marks, embeddings, overrides and isolates.
bool IsBidiControl(int32_t iCode)
{
	return iCode == 0x061C || iCode == 0x200E || iCode == 0x200F || (iCode >= 0x202A && iCode <= 0x202E) ||
	       (iCode >= 0x2066 && iCode <= 0x2069);
}

// Unicode's white space that is not a control character.
bool IsSpace(int32_t iCode)
{
	return iCode == 0x20 || iCode == 0xA0 || iCode == 0x1680 || (iCode >= 0x2000 && iCode <= 0x200A) ||
	       iCode == 0x2028 || iCode == 0x2029 || iCode == 0x202F || iCode == 0x205F || iCode == 0x3000;
}

} // namespace

bool tConnectRequest::IsValidNickname(const char* szNickname)
{
	const unsigned char* pText = reinterpret_cast<const unsigned char*>(szNickname);
	const unsigned char* pEnd = pText + strlen(szNickname);
	if (pText == pEnd)
		return false;
	bool bSpaceAtEnd = false;
	// bSpaceAtEnd ends up holding whether the last character was white space. " a" fails at the
	// first character, "a " fails after the loop, and "a b" passes.
	for (bool bFirst = true; pText != pEnd; bFirst = false)
	{
		const int32_t iCode = DecodeUTF8(pText, pEnd);
		if (iCode < 0 || IsControl(iCode) || IsBidiControl(iCode))
			return false;
		bSpaceAtEnd = IsSpace(iCode);
		if (bFirst && bSpaceAtEnd)
			return false;
	}
	return !bSpaceAtEnd;
}

bool tConnectRequest::IsVersionAccepted(const uint32_t version[4], const int32_t minimum[4])
{
	for (int i = 0; i < 3; ++i)
	{
		if (int64_t(version[i]) != int64_t(minimum[i]))
			return int64_t(version[i]) > int64_t(minimum[i]);
	}
	return int64_t(version[3]) >= int64_t(minimum[3]);
}

} // namespace Talvex3D
