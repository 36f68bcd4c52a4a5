#pragma once

#include <Engine/Stream.h>
#include <Engine/TalvexReference.h>
#include <Engine/TextEncoding.h>

#include <cstdint>

namespace Talvex3D
{

// Decodes the text of a stream once, from its position at first use: the byte-order mark
// chooses the encoding, the text is kept as UTF-8 and handed out whole, by line or by character.
class CTextReader
{
  public:
	// Texts longer than this are refused: every document and script the server loads is far
	// smaller, and a larger one would only take memory.
	static constexpr size_t MaxSize = 64 * 1024 * 1024;

	explicit CTextReader(Stream* pStream) : m_pStream(pStream)
	{
	}
	~CTextReader();
	CTextReader(const CTextReader&) = delete;
	CTextReader& operator=(const CTextReader&) = delete;

	// Detects and decodes on the first call; false when the text cannot be decoded.
	bool Load();
	// The whole text (NUL-terminated), or null.
	const char* LoadText(size_t& iLength);
	// Copies up to iSize bytes from the read position; the number copied.
	size_t Read(char* pBuffer, size_t iSize);
	// The next UTF-8 sequence. False at the end and on a bad continuation byte; a byte that cannot
	// start a sequence is consumed and gives U+FFFD.
	bool ReadCharacter(char32_t& cCharacter);
	// The next line without its LF or CR LF, NUL-terminated in pBuffer. A line longer than
	// iSize - 1 bytes comes in pieces over several calls. False at the end of the text.
	bool ReadLine(char* pBuffer, size_t iSize, size_t* pLength);
	// Moves the read position within the text; false outside it or for an unknown whence.
	bool Seek(int iOffset, int iWhence);
	size_t Tell() const
	{
		return m_iPosition;
	}
	size_t GetLength();

	// An eEncoding; ENCODING_UNKNOWN before the first load.
	int32_t GetEncoding() const
	{
		return m_iEncoding;
	}
	bool IsBigEndian() const
	{
		return m_bBigEndian;
	}

  private:
	bool ReadRest(const uint8_t* pHead, size_t iHead, uint8_t*& pBytes, size_t& iSize);

	int32_t m_iEncoding = ENCODING_UNKNOWN;
	bool m_bBigEndian = false;
	Strong<Stream> m_pStream;
	size_t m_iLength = 0;
	size_t m_iPosition = 0;
	char* m_szText = nullptr;
};

} // namespace Talvex3D
