/*
 * Encodes ints in the 7-bit variable form and strings as such a length followed by the raw bytes,
 * and computes those sizes without writing.
 */
#include <Engine/BinaryWriter.h>

#include <climits>

namespace Talvex3D
{

bool CBinaryWriter::Write7BitEncodedInt(Stream* pStream, int iValue)
{
	uint8_t Bytes[5];
	size_t iSize = 0;
	uint32_t iRest = static_cast<uint32_t>(iValue);
	// The low seven bits go first, with the high bit marking that more follow: 300 becomes 0xAC
	// 0x02, and a negative value, taken as unsigned, needs all 5 bytes.
	while (iRest >= 0x80)
	{
		Bytes[iSize++] = static_cast<uint8_t>(iRest | 0x80);
		iRest >>= 7;
	}
	Bytes[iSize++] = static_cast<uint8_t>(iRest);
	return pStream->Write(Bytes, iSize) == iSize;
}

bool CBinaryWriter::WriteString(const char* szText)
{
	return WriteString(szText, szText != nullptr ? std::strlen(szText) : 0);
}

bool CBinaryWriter::WriteString(Stream* pStream, const char* szText, size_t iLength)
{
	if (szText == nullptr)
		iLength = 0;
	// A length beyond INT_MAX cannot fit the int prefix, so it is refused.
	if (iLength > static_cast<size_t>(INT_MAX))
		return false;
	return Write7BitEncodedInt(pStream, static_cast<int>(iLength)) &&
	       (iLength == 0 || pStream->Write(szText, iLength) == iLength);
}

size_t CBinaryWriter::Get7BitEncodedIntSize(int iValue)
{
	size_t iSize = 1;
	// Counts the same bytes the loop in Write7BitEncodedInt emits, so 300 gives 2.
	for (uint32_t iRest = static_cast<uint32_t>(iValue); iRest >= 0x80; iRest >>= 7)
		iSize++;
	return iSize;
}

size_t CBinaryWriter::GetStringSize(size_t iLength)
{
	return Get7BitEncodedIntSize(static_cast<int>(iLength)) + iLength;
}

} // namespace Talvex3D
