#include <Engine/Assert.h>
#include <Engine/BinaryReader.h>
#include <Engine/Chunk.h>
#include <Engine/ChunkTypes.h>
#include <Engine/StreamRangeStream.h>

#include <algorithm>
#include <climits>
#include <strings.h>

namespace Talvex3D
{

// The fewest bytes a child can take in each layout (type id, then an empty body with no data
// and no children). A child count that the rest of the stream cannot hold is a lie.
static constexpr size_t MinChildSize = 4 + 1 + 4 + 4;
static constexpr size_t MinChildSizeV6 = 4 + 2 + 1 + 4 + 4 + 2;

size_t GetRemainingLength(Stream* pStream)
{
	size_t iPosition = pStream->Tell();
	size_t iLength = pStream->GetLength();
	return iLength > iPosition ? iLength - iPosition : 0;
}

static bool SeekTo(Stream* pStream, size_t iPosition)
{
	return iPosition <= static_cast<size_t>(LONG_MAX) && pStream->Seek(static_cast<long>(iPosition), 0);
}

CChunk::CChunk(uint32_t iType) : m_iType(iType)
{
}

CChunk::~CChunk()
{
	Orphan();
	DeleteChildren();
}

void CChunk::Orphan()
{
	if (m_pParent == nullptr)
		return;
	std::vector<CChunk*>& Siblings = m_pParent->m_Children;
	auto it = m_iIndex < Siblings.size() && Siblings[m_iIndex] == this
	              ? Siblings.begin() + static_cast<ptrdiff_t>(m_iIndex)
	              : std::find(Siblings.begin(), Siblings.end(), this);
	if (it != Siblings.end())
	{
		it = Siblings.erase(it);
		for (; it != Siblings.end(); ++it)
			(*it)->m_iIndex = static_cast<uint64_t>(it - Siblings.begin());
	}
	m_pParent = nullptr;
	m_iIndex = 0;
}

void CChunk::AddChild(CChunk* pChild)
{
	pChild->Orphan();
	pChild->m_pParent = this;
	pChild->m_iIndex = m_Children.size();
	m_Children.push_back(pChild);
}

void CChunk::DeleteChildren()
{
	for (CChunk* pChild : TakeChildren())
		delete pChild;
}

std::vector<CChunk*> CChunk::TakeChildren()
{
	std::vector<CChunk*> Children;
	Children.swap(m_Children);
	for (CChunk* pChild : Children)
	{
		pChild->m_pParent = nullptr;
		pChild->m_iIndex = 0;
	}
	return Children;
}

CChunk* CChunk::FindChunk(unsigned int iType, size_t iStart, const char* szName, bool) const
{
	for (size_t i = iStart; i < m_Children.size(); i++)
	{
		CChunk* pChild = m_Children[i];
		if (pChild->m_iType == iType && strcasecmp(pChild->GetName(), szName) == 0)
			return pChild;
	}
	return nullptr;
}

CChunk* CChunk::FindChunk(unsigned int iType, size_t iStart) const
{
	for (size_t i = iStart; i < m_Children.size(); i++)
	{
		if (m_Children[i]->m_iType == iType)
			return m_Children[i];
	}
	return nullptr;
}

bool CChunk::Read(Stream* pStream)
{
	return pStream != nullptr && ReadChunk(pStream, 0);
}

bool CChunk::ReadName(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	int iLength;
	if (!Reader.Read7BitEncodedInt(&iLength) || iLength < 0)
		return false;
	if (static_cast<size_t>(iLength) > GetRemainingLength(pStream))
		return false;
	m_strName.resize(static_cast<size_t>(iLength));
	return Reader.Read(m_strName.data(), m_strName.size());
}

bool CChunk::ReadChunk(Stream* pStream, unsigned int iDepth)
{
	CBinaryReader Reader(pStream); // holds the stream for the whole read
	const bool bVersion6 = m_iVersion == 6;

	// Version 6 puts the name in a header of stated size; whatever follows the name in it is
	// skipped, and a name that cannot be read leaves the chunk unnamed.
	if (bVersion6)
	{
		uint16_t iHeaderSize;
		if (!Reader.ReadUInt16(&iHeaderSize))
			return false;
		size_t iHeaderEnd = pStream->Tell() + iHeaderSize;
		if (!ReadName(pStream))
			m_strName.clear();
		else if (pStream->Tell() > iHeaderEnd)
			return false;
		if (!SeekTo(pStream, iHeaderEnd))
			return false;
	}
	else if (!ReadName(pStream))
		return false;

	uint32_t iBodySize = 0;
	uint32_t iDataSize;
	if (bVersion6 && !Reader.ReadUInt32(&iBodySize))
		return false;
	if (!Reader.ReadUInt32(&iDataSize))
		return false;
	size_t iDataStart = pStream->Tell();
	size_t iRemaining = GetRemainingLength(pStream);
	if (iDataSize > iRemaining)
		return false;
	size_t iDataEnd = iDataStart + iDataSize;
	if (bVersion6)
	{
		// The body size counts the data size field, the data and a tail that is skipped.
		if (iBodySize < 4 || iBodySize - 4 < iDataSize || iBodySize - 4 > iRemaining)
			return false;
		iDataEnd = iDataStart + (iBodySize - 4);
	}

	// The payload sees only its own bytes, and reading goes on after them however much of
	// them it consumed.
	{
		CStreamRangeStream* pData = new CStreamRangeStream(pStream, iDataStart, iDataSize);
		bool bRead = ReadData(pData);
		pData->Release();
		if (!bRead)
			return false;
	}
	if (!SeekTo(pStream, iDataEnd))
		return false;
	return ReadChildren(pStream, iDepth);
}

bool CChunk::ReadChildren(Stream* pStream, unsigned int iDepth)
{
	CBinaryReader Reader(pStream);
	const bool bVersion6 = m_iVersion == 6;
	size_t iCount;
	if (bVersion6)
	{
		uint16_t iShortCount;
		if (!Reader.ReadUInt16(&iShortCount))
			return false;
		iCount = iShortCount;
	}
	else
	{
		uint32_t iLongCount;
		if (!Reader.ReadUInt32(&iLongCount))
			return false;
		iCount = iLongCount;
	}
	// Children are read into an empty list only: a chunk is read once.
	TALVEX_ASSERT(m_Children.size() == 0);
	if (!m_Children.empty())
		return false;
	if (iCount == 0)
		return true;
	if (iDepth >= MaxDepth || iCount > GetRemainingLength(pStream) / (bVersion6 ? MinChildSizeV6 : MinChildSize))
		return false;
	m_Children.reserve(iCount);
	for (size_t i = 0; i < iCount; i++)
	{
		uint32_t iType;
		if (!Reader.ReadUInt32(&iType))
			return false;
		CChunk* pChild = CChunkTypes::_Create(iType);
		pChild->m_pParent = this;
		pChild->m_iVersion = m_iVersion;
		pChild->m_iIndex = i;
		if (!pChild->ReadChunk(pStream, iDepth + 1))
		{
			delete pChild;
			return false;
		}
		pChild->Process();
		m_Children.push_back(pChild);
	}
	return true;
}

} // namespace Talvex3D
