#include <Engine/BinaryReader.h>
#include <Engine/MemoryStream.h>
#include <Engine/RootChunk.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace Talvex3D
{

bool CRootChunk::IsHeader(const uint8_t Head[4])
{
	return std::memcmp(Head, "HBF", 3) == 0 && (Head[3] == MODE_COMPRESSED || Head[3] == MODE_PLAIN);
}

bool CRootChunk::ReadFile(Stream* pStream, bool bCompressed)
{
	CBinaryReader Reader(pStream);
	uint32_t iExtra;
	if (m_iVersion == 8 && !Reader.ReadUInt32(&iExtra))
		return false;
	m_bCompressed = bCompressed;
	return bCompressed ? ReadCompressed(pStream) : ReadPlain(pStream);
}

// The chunks are read from memory: a file stream would seek and refill its buffer for every
// small field of every payload.
bool CRootChunk::ReadPlain(Stream* pStream)
{
	CMemoryStream* pBody = CMemoryStream::FromStream(pStream);
	if (pBody == nullptr)
		return false;
	bool bRead = ReadBody(pBody);
	pBody->Release();
	return bRead;
}

bool CRootChunk::ReadBody(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	uint32_t iType;
	if (!Reader.ReadUInt32(&iType))
		return false;
	m_iType = iType;
	return Read(pStream);
}

// Inflates at most iUnpacked bytes. The output grows only as inflating really produces bytes,
// so a lying unpacked size costs nothing. Stops early on bad data, keeping what came out.
static void Inflate(const std::vector<uint8_t>& Packed, size_t iUnpacked, std::vector<uint8_t>& Unpacked)
{
	z_stream Inflater{};
	if (inflateInit(&Inflater) != Z_OK)
		return;
	Inflater.next_in = const_cast<Bytef*>(Packed.data());
	Inflater.avail_in = static_cast<uInt>(Packed.size());
	size_t iProduced = 0;
	int iResult = Z_OK;
	while (iResult == Z_OK && iProduced < iUnpacked)
	{
		if (iProduced == Unpacked.size())
			Unpacked.resize(std::min(iUnpacked, std::max<size_t>(Unpacked.size() * 2, 64 * 1024)));
		Inflater.next_out = Unpacked.data() + iProduced;
		Inflater.avail_out = static_cast<uInt>(Unpacked.size() - iProduced);
		iResult = inflate(&Inflater, Z_NO_FLUSH);
		iProduced = Unpacked.size() - Inflater.avail_out;
	}
	inflateEnd(&Inflater);
	Unpacked.resize(iProduced);
}

bool CRootChunk::ReadCompressed(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	uint32_t Sizes[3];
	if (!Reader.ReadUInt32(Sizes, 3))
		return false;
	const uint32_t iUnpacked = Sizes[0];
	const uint32_t iPacked = Sizes[1];
	m_iCompressedValue = Sizes[2];
	if (iPacked > GetRemainingLength(pStream))
		return false;
	std::vector<uint8_t> Packed(iPacked);
	if (!Reader.Read(Packed.data(), Packed.size()))
		return false;

	// After an inflate error only the bytes that did come out are read: the chunks then end
	// early and the read fails, instead of reading past them.
	std::vector<uint8_t> Unpacked;
	Inflate(Packed, iUnpacked, Unpacked);
	Packed = {};
	CMemoryStream* pBody = new CMemoryStream(Unpacked.data(), Unpacked.size(), true, false);
	bool bRead = ReadBody(pBody);
	pBody->Release();
	return bRead;
}

} // namespace Talvex3D
