#include <Engine/BinaryReader.h>
#include <Engine/Memory.h>

#include <cstdlib>

namespace Talvex3D
{

bool CBinaryReader::ReadBoolean(bool& bValue)
{
	uint8_t iByte;
	if (!ReadUInt8(&iByte))
		return false;
	bValue = iByte != 0;
	return true;
}

bool CBinaryReader::Read7BitEncodedInt(Stream* pStream, int* pValue)
{
	uint32_t iValue = 0;
	for (int iShift = 0; iShift < 35; iShift += 7)
	{
		uint8_t iByte;
		if (pStream->Read(&iByte, 1) != 1)
			return false;
		iValue |= static_cast<uint32_t>(iByte & 0x7F) << iShift;
		if ((iByte & 0x80) == 0)
		{
			*pValue = static_cast<int>(iValue);
			return true;
		}
	}
	return false;
}

// A length read from the stream may be a lie; the buffer grows only as the bytes really arrive,
// so a short stream never makes us allocate what its count claims.
static constexpr size_t TrustedStringSize = 64 * 1024;

char* CBinaryReader::ReadString(Stream* pStream, size_t* pLength)
{
	int iLength;
	if (!Read7BitEncodedInt(pStream, &iLength) || iLength < 0)
		return nullptr;
	size_t iTotal = static_cast<size_t>(iLength);
	size_t iCapacity = iTotal < TrustedStringSize ? iTotal : TrustedStringSize;
	char* szText = static_cast<char*>(std::malloc(iCapacity + 1));
	size_t iRead = 0;
	while (szText != nullptr)
	{
		if (iCapacity != iRead && pStream->Read(szText + iRead, iCapacity - iRead) != iCapacity - iRead)
			break;
		iRead = iCapacity;
		if (iRead == iTotal)
		{
			szText[iTotal] = '\0';
			if (pLength != nullptr)
				*pLength = iTotal;
			return szText;
		}
		iCapacity = iTotal - iCapacity < iCapacity ? iTotal : iCapacity * 2;
		char* szGrown = static_cast<char*>(std::realloc(szText, iCapacity + 1));
		if (szGrown == nullptr)
			break;
		szText = szGrown;
	}
	_GFree(szText);
	return nullptr;
}

} // namespace Talvex3D
