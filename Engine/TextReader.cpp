/*
 * Loads a whole stream on first use and keeps it as one NUL-terminated UTF-8 buffer, then serves
 * reads of bytes, characters and lines from a cursor into that buffer. Load checks for a
 * byte-order mark, passes the remaining bytes to ReadRest, and converts little-endian UTF-16
 * through DecodeUTF16LE. Every public reader calls Load first, so callers need no set order of
 * calls. m_iPosition and m_iLength index the decoded text, not the stream, and Seek moves only
 * that cursor.
 */
#include <Engine/Error.h>
#include <Engine/Memory.h>
#include <Engine/TextReader.h>

#include <cstdlib>
#include <cstring>

namespace Talvex3D
{

CTextReader::~CTextReader()
{
	_GFree(m_szText);
}

// The iHead bytes already read, then everything from the stream's position to its end, in a
// new buffer with room for one more byte.
bool CTextReader::ReadRest(const uint8_t* pHead, size_t iHead, uint8_t*& pBytes, size_t& iSize)
{
	size_t iPosition = m_pStream->Tell();
	size_t iEnd = m_pStream->GetLength();
	size_t iRest = iEnd > iPosition ? iEnd - iPosition : 0;
	if (iRest > MaxSize)
		return SetError("The text is longer than %zu bytes", MaxSize);
	// The 256 spare bytes let a stream whose reported length is too short keep reading before any
	// realloc. The extra byte from malloc is room for the NUL that Load writes.
	size_t iCapacity = iHead + iRest + 256;
	pBytes = static_cast<uint8_t*>(std::malloc(iCapacity + 1));
	iSize = iHead;
	if (pBytes == nullptr)
		return SetError("No memory for a text of %zu bytes", iCapacity);
	std::memcpy(pBytes, pHead, iHead);
	while (true)
	{
		size_t iRead = m_pStream->Read(pBytes + iSize, iCapacity - iSize);
		iSize += iRead;
		if (iRead == 0)
			return true;
		if (iSize > MaxSize)
		{
			SetError("The text is longer than %zu bytes", MaxSize);
			break;
		}
		if (iSize == iCapacity)
		{
			uint8_t* pGrown = static_cast<uint8_t*>(std::realloc(pBytes, iCapacity * 2 + 1));
			if (pGrown == nullptr)
			{
				SetError("No memory for a text of %zu bytes", iCapacity * 2);
				break;
			}
			pBytes = pGrown;
			iCapacity *= 2;
		}
	}
	_GFree(pBytes);
	pBytes = nullptr;
	return false;
}

// Little-endian UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
static char* DecodeUTF16LE(const uint8_t* pBytes, size_t iSize, size_t& iLength)
{
	size_t iUnits = iSize / 2;
	// Three bytes per unit always suffice: a unit below the surrogates encodes to at most three,
	// and a surrogate pair is two units that encode to four. A trailing odd byte is dropped by the
	// division.
	char* szText = static_cast<char*>(std::malloc(iUnits * 3 + 1));
	if (szText == nullptr)
		return nullptr;
	iLength = 0;
	for (size_t i = 0; i < iUnits; i++)
	{
		char32_t cUnit = pBytes[i * 2] | (pBytes[i * 2 + 1] << 8);
		if (cUnit >= 0xD800 && cUnit < 0xE000)
		{
			char32_t cLow = i + 1 < iUnits ? pBytes[i * 2 + 2] | (pBytes[i * 2 + 3] << 8) : 0;
			if (cUnit < 0xDC00 && cLow >= 0xDC00 && cLow < 0xE000)
			{
				// For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i
				// skips past the low unit.
				cUnit = 0x10000 + ((cUnit - 0xD800) << 10) + (cLow - 0xDC00);
				i++;
			}
			else
				cUnit = 0xFFFD;
		}
		iLength += EncodeUTF8(cUnit, szText + iLength);
	}
	szText[iLength] = '\0';
	return szText;
}

bool CTextReader::Load()
{
	// Detection happens once: a text that could not be decoded stays undecoded.
	if (m_iEncoding != ENCODING_UNKNOWN || m_pStream == nullptr)
		return m_szText != nullptr;

	uint8_t Mark[4];
	// Up to four bytes are read for the mark. Those that are not part of it go to ReadRest as its
	// head, so no text is lost.
	size_t iMark = m_pStream->Read(Mark, sizeof(Mark));
	size_t iSkip = 0;
	m_iEncoding = ENCODING_UTF8;
	// The UTF-32 little-endian test must come before the UTF-16 one, since FF FE 00 00 also starts
	// with FF FE. Text with no mark is taken as UTF-8 with nothing skipped.
	if (iMark >= 3 && Mark[0] == 0xEF && Mark[1] == 0xBB && Mark[2] == 0xBF)
		iSkip = 3;
	else if (iMark >= 4 && Mark[0] == 0xFF && Mark[1] == 0xFE && Mark[2] == 0 && Mark[3] == 0)
		m_iEncoding = ENCODING_UTF32;
	else if (iMark >= 2 && Mark[0] == 0xFF && Mark[1] == 0xFE)
		m_iEncoding = ENCODING_UTF16, iSkip = 2;
	else if (iMark >= 2 && Mark[0] == 0xFE && Mark[1] == 0xFF)
		m_iEncoding = ENCODING_UTF16, m_bBigEndian = true;
	else if (iMark >= 4 && Mark[0] == 0 && Mark[1] == 0 && Mark[2] == 0xFE && Mark[3] == 0xFF)
		m_iEncoding = ENCODING_UTF32, m_bBigEndian = true;
	if (m_iEncoding == ENCODING_UTF32 || m_bBigEndian)
		return SetError("UTF-32 and big-endian UTF-16 texts are not read");

	uint8_t* pRest;
	size_t iSize;
	if (!ReadRest(Mark + iSkip, iMark - iSkip, pRest, iSize))
		return false;

	if (m_iEncoding == ENCODING_UTF8)
	{
		pRest[iSize] = '\0';
		m_szText = reinterpret_cast<char*>(pRest);
		m_iLength = iSize;
		return true;
	}
	m_szText = DecodeUTF16LE(pRest, iSize, m_iLength);
	// The raw UTF-16 buffer is freed either way. A failed conversion leaves m_szText null, so
	// every later Load also returns false.
	_GFree(pRest);
	return m_szText != nullptr;
}

const char* CTextReader::LoadText(size_t& iLength)
{
	if (!Load())
		return nullptr;
	iLength = m_iLength;
	return m_szText;
}

size_t CTextReader::GetLength()
{
	Load();
	return m_iLength;
}

size_t CTextReader::Read(char* pBuffer, size_t iSize)
{
	if (!Load())
		return 0;
	size_t iCount = m_iLength - m_iPosition;
	if (iCount > iSize)
		iCount = iSize;
	std::memcpy(pBuffer, m_szText + m_iPosition, iCount);
	m_iPosition += iCount;
	return iCount;
}

bool CTextReader::ReadCharacter(char32_t& cCharacter)
{
	if (!Load() || m_iPosition >= m_iLength)
		return false;
	const uint8_t* pText = reinterpret_cast<const uint8_t*>(m_szText) + m_iPosition;
	uint8_t iLead = pText[0];
	size_t iFollowing;
	if (iLead < 0x80)
		cCharacter = iLead, iFollowing = 0;
	else if ((iLead & 0xE0) == 0xC0)
		cCharacter = iLead & 0x1F, iFollowing = 1;
	else if ((iLead & 0xF0) == 0xE0)
		cCharacter = iLead & 0x0F, iFollowing = 2;
	else if ((iLead & 0xF8) == 0xF0)
		cCharacter = iLead & 0x07, iFollowing = 3;
	else
	{
		cCharacter = 0xFFFD;
		m_iPosition++;
		return true;
	}
	// The text ends in NUL, so a cut sequence stops at a byte that is no continuation.
	for (size_t i = 1; i <= iFollowing; i++)
	{
		if ((pText[i] & 0xC0) != 0x80)
		{
			cCharacter = 0xFFFD;
			m_iPosition++;
			return false;
		}
		// Each continuation byte adds six bits. For E2 82 AC this gives ((0x2 << 6 | 0x02) << 6) |
		// 0x2C = 0x20AC.
		cCharacter = (cCharacter << 6) | (pText[i] & 0x3F);
	}
	m_iPosition += 1 + iFollowing;
	return true;
}

bool CTextReader::ReadLine(char* pBuffer, size_t iSize, size_t* pLength)
{
	if (!Load() || m_iPosition >= m_iLength || iSize == 0)
		return false;
	const char* pStart = m_szText + m_iPosition;
	size_t iRest = m_iLength - m_iPosition;
	const char* pFeed = static_cast<const char*>(std::memchr(pStart, '\n', iRest));
	size_t iLine = pFeed != nullptr ? static_cast<size_t>(pFeed - pStart) : iRest;
	size_t iNext = pFeed != nullptr ? iLine + 1 : iLine;
	// A CR before the LF is dropped from the line but still consumed, because iNext was counted up
	// to the LF.
	if (pFeed != nullptr && iLine > 0 && pStart[iLine - 1] == '\r')
		iLine--;
	// For example, a 10-byte line with iSize 4 copies 3 bytes and advances by 3. A one-byte buffer
	// could hold only the NUL and would never advance, so it is refused.
	if (iLine > iSize - 1)
	{
		// Too long for the buffer: hand out what fits, the rest follows in the next call.
		if (iSize == 1)
			return false;
		iLine = iSize - 1;
		iNext = iLine;
	}
	std::memcpy(pBuffer, pStart, iLine);
	pBuffer[iLine] = '\0';
	if (pLength != nullptr)
		*pLength = iLine;
	m_iPosition += iNext;
	return true;
}

bool CTextReader::Seek(int iOffset, int iWhence)
{
	if (!Load())
		return false;
	long long iBase;
	switch (iWhence)
	{
	case 0:
		iBase = 0;
		break;
	case 1:
		iBase = static_cast<long long>(m_iPosition);
		break;
	case 2:
		iBase = static_cast<long long>(m_iLength);
		break;
	default:
		return false;
	}
	// 0 counts from the start, 1 from the cursor and 2 from the end. The sum is taken in long long
	// so a negative result is caught instead of wrapping, and a position equal to the length is
	// allowed.
	long long iPosition = iBase + iOffset;
	if (iPosition < 0 || iPosition > static_cast<long long>(m_iLength))
		return false;
	m_iPosition = static_cast<size_t>(iPosition);
	return true;
}

} // namespace Talvex3D
