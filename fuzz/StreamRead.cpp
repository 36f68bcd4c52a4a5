// Reads the binary encoding from arbitrary bytes, as a packet parser would: counts, strings and
// fixed-width numbers, in an order chosen by the input itself. The memory stream sits over a
// copy of exactly the input, so any read past its end shows up under the address sanitizer.
#include <Engine/BinaryReader.h>
#include <Engine/Memory.h>
#include <Engine/MemoryStream.h>
#include <Engine/StreamRangeStream.h>
#include <Engine/TextReader.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Talvex3D;

static void ReadFields(CBinaryReader& Reader)
{
	uint8_t iSelector;
	while (Reader.ReadUInt8(&iSelector))
	{
		switch (iSelector % 6)
		{
		case 0: {
			int iValue;
			if (!Reader.Read7BitEncodedInt(&iValue))
				return;
			break;
		}
		case 1: {
			size_t iLength = 0;
			char* szText = Reader.ReadString(&iLength);
			if (szText == nullptr)
				return;
			if (std::strlen(szText) > iLength)
				std::abort();
			_GFree(szText);
			break;
		}
		case 2: {
			uint32_t Words[3];
			if (!Reader.ReadUInt32(Words, 3))
				return;
			break;
		}
		case 3: {
			int64_t iLong;
			if (!Reader.ReadInt64(&iLong))
				return;
			break;
		}
		case 4: {
			uint16_t iShort;
			if (!Reader.ReadUInt16(&iShort))
				return;
			break;
		}
		default: {
			bool bFlag;
			if (!Reader.ReadBoolean(bFlag))
				return;
			break;
		}
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	std::vector<uint8_t> Copy(pData, pData + iSize);
	CMemoryStream* pStream = new CMemoryStream(Copy.data(), Copy.size(), true, false);
	{
		CBinaryReader Reader(pStream);
		ReadFields(Reader);
	}

	// The same bytes through a window that leaves out the first and last byte.
	if (iSize >= 2)
	{
		CStreamRangeStream* pRange = new CStreamRangeStream(pStream, 1, iSize - 2);
		CBinaryReader Reader(pRange);
		pRange->Release();
		ReadFields(Reader);
	}

	// And as text: lines into a small buffer, then characters.
	pStream->Seek(0, 0);
	{
		CTextReader Reader(pStream);
		char Line[16];
		size_t iLength;
		while (Reader.ReadLine(Line, sizeof(Line), &iLength))
			if (iLength >= sizeof(Line))
				std::abort();
		Reader.Seek(0, 0);
		char32_t cCharacter;
		for (size_t i = 0; i <= iSize; i++)
			Reader.ReadCharacter(cCharacter);
	}
	pStream->Release();
	return 0;
}
