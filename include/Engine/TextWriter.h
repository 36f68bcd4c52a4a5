#pragma once

#include <Engine/Stream.h>
#include <Engine/TalvexReference.h>
#include <Engine/TextEncoding.h>

namespace Talvex3D
{

// Writes text to a stream, with the byte-order mark of its encoding in front when the stream
// is at position 0. Only UTF-8 text is written; other encodings get their mark and fail.
class CTextWriter
{
  public:
	explicit CTextWriter(Stream* pStream) : CTextWriter(pStream, ENCODING_UTF8, false)
	{
	}
	CTextWriter(Stream* pStream, eEncoding Encoding, bool bBigEndian)
	    : m_pStream(pStream), m_Encoding(Encoding), m_bBigEndian(bBigEndian)
	{
	}

	bool Write(const char* szText, size_t iLength);
	// Formats into 4096 bytes (longer text is cut) and writes.
	bool Print(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
	bool WriteBOM();
	bool WriteCharacter(char32_t cCharacter);

  private:
	Strong<Stream> m_pStream;
	eEncoding m_Encoding;
	bool m_bBigEndian;
};

} // namespace Talvex3D
