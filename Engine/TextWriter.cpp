/*
 * Writes text to a stream as UTF-8 and puts a byte-order mark first whenever the stream is at
 * offset 0. Print and WriteCharacter both build their bytes in a local buffer and go through
 * Write, so they also get the mark.
 */
#include <Engine/TextWriter.h>

#include <cstdarg>
#include <cstdio>

namespace Talvex3D
{

bool CTextWriter::WriteBOM()
{
	static const uint8_t UTF8[] = {0xEF, 0xBB, 0xBF};
	static const uint8_t UTF16LE[] = {0xFF, 0xFE};
	static const uint8_t UTF16BE[] = {0xFE, 0xFF};
	static const uint8_t UTF32LE[] = {0xFF, 0xFE, 0x00, 0x00};
	static const uint8_t UTF32BE[] = {0x00, 0x00, 0xFE, 0xFF};
	const uint8_t* pMark;
	size_t iSize;
	switch (m_Encoding)
	{
	case ENCODING_UTF8:
		pMark = UTF8, iSize = sizeof(UTF8);
		break;
	case ENCODING_UTF16:
		pMark = m_bBigEndian ? UTF16BE : UTF16LE, iSize = 2;
		break;
	case ENCODING_UTF32:
		pMark = m_bBigEndian ? UTF32BE : UTF32LE, iSize = 4;
		break;
	default:
		return false;
	}
	// Success means the stream took every byte of the mark; a short write counts as failure.
	return m_pStream->Write(pMark, iSize) == iSize;
}

bool CTextWriter::Write(const char* szText, size_t iLength)
{
	// A new file (or one written from its start) gets the mark before its first text.
	if (m_pStream->Tell() == 0 && !WriteBOM())
		return false;
	if (m_Encoding != ENCODING_UTF8)
		return false;
	return iLength == 0 || m_pStream->Write(szText, iLength) == iLength;
}

bool CTextWriter::Print(const char* szFormat, ...)
{
	char szText[4096];
	va_list Arguments;
	va_start(Arguments, szFormat);
	int iLength = std::vsnprintf(szText, sizeof(szText), szFormat, Arguments);
	va_end(Arguments);
	if (iLength < 0)
		return false;
	// vsnprintf returns the length the full result would have, so a longer result is cut to the
	// 4095 bytes that fit. For example, a 5000-byte result writes 4095.
	return Write(szText, static_cast<size_t>(iLength) < sizeof(szText) ? iLength : sizeof(szText) - 1);
}

bool CTextWriter::WriteCharacter(char32_t cCharacter)
{
	char Bytes[4];
	size_t iSize = EncodeUTF8(cCharacter, Bytes);
	return iSize != 0 && Write(Bytes, iSize);
}

} // namespace Talvex3D
