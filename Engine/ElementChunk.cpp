/*
 * A chunk carrying a string value and a map of string attributes, read and written as the chunk's
 * payload in that order. Load accepts either a binary chunk file, recognised by its header and
 * version, or XML text read from the same starting position. In the binary case it returns the
 * first child element, detached from a temporary root. Child elements are found by name through
 * FindChunk.
 */
#include <Engine/ArgumentMap.h>
#include <Engine/BinaryReader.h>
#include <Engine/ElementChunk.h>
#include <Engine/RootChunk.h>

#include <climits>

namespace Talvex3D
{

CElementChunk::CElementChunk()
    : CChunk(CHUNK_ELEMENT), m_pValue(new CArgumentString()), m_pAttributes(new CArgumentMap())
{
}

CElementChunk::~CElementChunk()
{
	m_pValue->Release();
	m_pAttributes->Release();
}

CElementChunk* CElementChunk::Load(Stream* pStream)
{
	if (pStream == nullptr)
		return nullptr;
	CBinaryReader Reader(pStream);
	const size_t iStart = pStream->Tell();
	uint8_t Head[4];
	uint32_t iVersion;
	// Both header and version must match, or the stream is rewound to its start and read as XML.
	// The fourth header byte selects compression.
	if (Reader.Read(Head, sizeof(Head)) && CRootChunk::IsHeader(Head) && Reader.ReadUInt32(&iVersion) &&
	    CRootChunk::IsVersion(iVersion))
		return LoadHBF(pStream, Head[3] == CRootChunk::MODE_COMPRESSED, iVersion);

	// Not HBF: the same bytes are XML text.
	if (iStart > static_cast<size_t>(LONG_MAX) || !pStream->Seek(static_cast<long>(iStart), 0))
		return nullptr;
	return LoadXML(pStream);
}

CElementChunk* CElementChunk::LoadHBF(Stream* pStream, bool bCompressed, uint32_t iVersion)
{
	CRootChunk Root;
	Root.SetVersion(iVersion);
	if (!Root.ReadFile(pStream, bCompressed))
		return nullptr;
	CChunk* pFirst = Root.GetChild(0);
	CElementChunk* pElement =
	    pFirst != nullptr && pFirst->GetType() == CHUNK_ELEMENT ? dynamic_cast<CElementChunk*>(pFirst) : nullptr;
	// Detaching the element keeps Root's destructor from deleting it along with the other
	// children.
	if (pElement != nullptr)
		pElement->Orphan();
	return pElement;
}

bool CElementChunk::ReadData(Stream* pStream)
{
	// The value comes before the attributes, matching WriteData; if the value fails, the
	// attributes are not read.
	return m_pValue->Read(pStream) && m_pAttributes->Read(pStream);
}

bool CElementChunk::WriteData(Stream* pStream)
{
	return m_pValue->Write(pStream) && m_pAttributes->Write(pStream);
}

const char* CElementChunk::GetValue(size_t* pLength) const
{
	const char* szText = m_pValue->GetString();
	if (pLength != nullptr)
		*pLength = szText != nullptr ? m_pValue->GetLength() : 0;
	return szText != nullptr ? szText : "";
}

void CElementChunk::SetValue(const char* szText)
{
	m_pValue->SetString(szText);
}

void CElementChunk::SetValue(const char* pText, size_t iLength)
{
	m_pValue->SetString(pText, iLength);
}

const char* CElementChunk::Attribute(const char* szName, size_t* pLength) const
{
	CArgument* pValue = m_pAttributes->Get(szName);
	// An attribute that is not a string is treated as absent.
	if (pValue == nullptr || !pValue->IsString())
		return nullptr;
	const CArgumentString* pString = static_cast<const CArgumentString*>(pValue);
	if (pLength != nullptr)
		*pLength = pString->GetLength();
	return pString->GetString() != nullptr ? pString->GetString() : "";
}

void CElementChunk::SetAttribute(const char* szName, const char* szValue)
{
	// A null value is stored as an empty string.
	m_pAttributes->Set(szName, new CArgumentString(szValue != nullptr ? szValue : ""));
}

CElementChunk* CElementChunk::FindElement(const char* szName, size_t iStart) const
{
	// A chunk of element type that is not a CElementChunk object is passed over, and the search
	// continues from the next index.
	for (CChunk* pChunk = FindChunk(CHUNK_ELEMENT, iStart, szName); pChunk != nullptr;
	     pChunk = FindChunk(CHUNK_ELEMENT, static_cast<size_t>(pChunk->GetIndex()) + 1, szName))
	{
		if (CElementChunk* pElement = dynamic_cast<CElementChunk*>(pChunk))
			return pElement;
	}
	return nullptr;
}

} // namespace Talvex3D
