// Loads arbitrary bytes as an HBF document and walks whatever comes out. The first input byte
// picks how the rest becomes a file, so that every layout is reached quickly:
//   bits 0-1: 0 plain body, 1 body compressed here with zlib, 2 the rest is the whole file (only
//             when it starts with "HBF": this target leaves XML alone), 3 the rest is the zlib
//             data of a compressed file as it is;
//   bits 2-3: version 6, 7 or 8 (3 is read as 8).
// The stream sits over a copy of exactly the file, so any read past its end shows up under the
// address sanitizer.
#include <Engine/ArgumentMap.h>
#include <Engine/Assert.h>
#include <Engine/DataChunk.h>
#include <Engine/ElementChunk.h>
#include <Engine/MemoryStream.h>
#include <Engine/TextureChunk.h>
#include <Engine/UnlimitedStream.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

using namespace Talvex3D;

static void PutU32(std::vector<uint8_t>& File, uint32_t iValue)
{
	for (int i = 0; i < 4; i++)
		File.push_back(static_cast<uint8_t>(iValue >> (8 * i)));
}

static bool MakeFile(const uint8_t* pData, size_t iSize, std::vector<uint8_t>& File)
{
	if (iSize == 0)
		return false;
	const uint8_t iLayout = pData[0] & 3;
	const uint32_t iVersion = 6 + std::min((pData[0] >> 2) & 3, 2);
	const uint8_t* pRest = pData + 1;
	const size_t iRest = iSize - 1;
	if (iLayout == 2)
	{
		if (iRest < 3 || std::memcmp(pRest, "HBF", 3) != 0)
			return false;
		File.assign(pRest, pRest + iRest);
		return true;
	}

	File = {'H', 'B', 'F', static_cast<uint8_t>(iLayout == 0 ? 0xFF : 'Z')};
	PutU32(File, iVersion);
	if (iVersion == 8)
		PutU32(File, 0);
	if (iLayout == 0)
	{
		File.insert(File.end(), pRest, pRest + iRest);
		return true;
	}
	std::vector<uint8_t> Packed;
	if (iLayout == 1)
	{
		uLongf iPacked = compressBound(iRest);
		Packed.resize(iPacked);
		if (compress(Packed.data(), &iPacked, pRest, iRest) != Z_OK)
			return false;
		Packed.resize(iPacked);
		PutU32(File, static_cast<uint32_t>(iRest));
	}
	else
	{
		Packed.assign(pRest, pRest + iRest);
		PutU32(File, static_cast<uint32_t>(iRest * 8));
	}
	PutU32(File, static_cast<uint32_t>(Packed.size()));
	PutU32(File, 0);
	File.insert(File.end(), Packed.begin(), Packed.end());
	return true;
}

static void Check(bool bCondition)
{
	if (!bCondition)
		std::abort();
}

// Touches every byte the tree claims to hold and writes every chunk back.
static uint32_t Walk(CChunk* pChunk, Stream* pOut)
{
	uint32_t iSum = 0;
	pChunk->WriteData(pOut);
	for (char c : pChunk->GetNameString())
		iSum += static_cast<uint8_t>(c);
	if (auto* pData = dynamic_cast<CDataChunk*>(pChunk))
	{
		for (size_t i = 0; i < pData->GetSize(); i++)
			iSum += pData->GetData()[i];
	}
	if (auto* pElement = dynamic_cast<CElementChunk*>(pChunk))
	{
		size_t iLength;
		const char* szValue = pElement->GetValue(&iLength);
		Check(szValue[iLength] == '\0');
		for (const auto& Entry : *pElement->GetAttributes())
		{
			const char* szText = pElement->Attribute(Entry.first.c_str(), &iLength);
			if (szText != nullptr)
				Check(szText[iLength] == '\0');
		}
	}
	if (auto* pTexture = dynamic_cast<CTextureChunk*>(pChunk))
	{
		Texture* pImage = pTexture->GetTexture();
		Check(pImage != nullptr && pImage->GetLevelCount() == pChunk->GetChildCount());
		for (size_t i = 0; i < pImage->GetLevelCount(); i++)
		{
			CMipLevel* pLevel = pImage->GetMipLevel(i);
			Check(pLevel->GetSize() == pLevel->GetWidth() * pLevel->GetHeight() * 4);
			for (size_t j = 0; j < pLevel->GetSize(); j += 61)
				iSum += pLevel->GetPixels()[j];
		}
	}
	for (size_t i = 0; i < pChunk->GetChildCount(); i++)
	{
		CChunk* pChild = pChunk->GetChild(i);
		Check(pChild->GetParent() == pChunk && pChild->GetIndex() == i && pChild->GetVersion() == pChunk->GetVersion());
		iSum += Walk(pChild, pOut);
	}
	return iSum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	g_bAsserts = false;
	std::vector<uint8_t> File;
	if (!MakeFile(pData, iSize, File))
		return 0;
	CMemoryStream* pStream = new CMemoryStream(File.data(), File.size(), true, false);
	CElementChunk* pRoot = CElementChunk::Load(pStream);
	pStream->Release();
	if (pRoot != nullptr)
	{
		CUnlimitedStream* pOut = new CUnlimitedStream();
		volatile uint32_t iSum = Walk(pRoot, pOut);
		(void)iSum;
		pRoot->WriteXML(pOut);
		pOut->Release();
		delete pRoot;
	}
	return 0;
}
