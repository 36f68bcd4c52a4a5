#include "PngDecoder.h"

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/MemoryStream.h>
#include <Engine/TextureChunk.h>

#include <cstring>

namespace Talvex3D
{

static const uint8_t PngSignature[4] = {0x89, 'P', 'N', 'G'};

bool CImageDataChunk::WriteData(Stream* pStream)
{
	CTextureChunk* pTexture = dynamic_cast<CTextureChunk*>(m_pParent);
	if (pTexture != nullptr && pTexture->GetFormat() == CTextureChunk::FORMAT_RAW && pTexture->GetTexture() != nullptr)
	{
		CMipLevel* pLevel = pTexture->GetTexture()->GetMipLevel(static_cast<size_t>(m_iIndex));
		// A level left empty (too few bytes to decode) keeps its stored bytes.
		if (pLevel != nullptr && pLevel->GetSize() != 0)
			return pStream->Write(pLevel->GetPixels(), pLevel->GetSize()) == pLevel->GetSize();
	}
	return CDataChunk::WriteData(pStream);
}

bool CTextureChunk::ReadData(Stream* pStream)
{
	// Fields missing from a short payload read as 0, as an empty payload does.
	uint8_t Payload[16] = {};
	pStream->Read(Payload, sizeof(Payload));
	CMemoryStream* pFields = new CMemoryStream(Payload, sizeof(Payload), true, false);
	{
		CBinaryReader Reader(pFields);
		Reader.ReadUInt16(&m_iFormat);
		Reader.ReadUInt16(&m_iValue);
		Reader.ReadUInt32(&m_iWidth);
		Reader.ReadUInt32(&m_iHeight);
		Reader.ReadUInt32(&m_iExtra);
	}
	pFields->Release();
	return true;
}

bool CTextureChunk::WriteData(Stream* pStream)
{
	CBinaryWriter Writer(pStream);
	return Writer.WriteUInt16(m_iFormat) && Writer.WriteUInt16(m_iValue) && Writer.WriteUInt32(m_iWidth) &&
	       Writer.WriteUInt32(m_iHeight) && Writer.WriteUInt32(m_iExtra);
}

// Raw levels halve in each step. The stored bytes must cover the whole level (any beyond it are
// unused); a level they do not cover stays empty.
static void FillRawLevel(CMipLevel& Level, const CDataChunk* pData, uint64_t iWidth, uint64_t iHeight)
{
	if (iWidth != 0 && iHeight != 0 && (iWidth > pData->GetSize() / 4 / iHeight))
		return;
	if (Level.Allocate(iWidth, iHeight) && Level.GetSize() != 0)
		std::memcpy(Level.GetPixels(), pData->GetData(), Level.GetSize());
}

void CTextureChunk::Process()
{
	m_pTexture = Strong<Texture>::Adopt(new Texture(m_Children.size()));
	for (size_t i = 0; i < m_Children.size(); i++)
	{
		CMipLevel& Level = *m_pTexture->GetMipLevel(i);
		CDataChunk* pData = dynamic_cast<CDataChunk*>(m_Children[i]);
		if (pData == nullptr)
			continue;
		if (m_iFormat == FORMAT_RAW)
		{
			uint64_t iWidth = i < 32 ? m_iWidth >> i : 0;
			uint64_t iHeight = i < 32 ? m_iHeight >> i : 0;
			FillRawLevel(Level, pData, iWidth, iHeight);
		}
		else if (m_iFormat == FORMAT_PNG && pData->GetSize() >= sizeof(PngSignature) &&
		         std::memcmp(pData->GetData(), PngSignature, sizeof(PngSignature)) == 0)
		{
			CMemoryStream* pImage =
			    new CMemoryStream(const_cast<uint8_t*>(pData->GetData()), pData->GetSize(), true, false);
			DecodePNG(pImage, Level);
			pImage->Release();
		}
	}
}

} // namespace Talvex3D
