/*
 * Implements a string-keyed map that owns its values and releases each one when it is replaced,
 * removed or cleared. On the wire it is a 7-bit encoded entry count, then for each entry a type
 * byte, a length-prefixed key and the value's payload. Read creates values through CreateForRead
 * and gives them the map's context. Clone copies each entry through the value's own Clone.
 */
#include <Engine/ArgumentMap.h>
#include <Engine/ArgumentReadFailure.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/Memory.h>

#include "ArgumentStreamScope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Talvex3D
{

namespace
{

// Upper bound on the slots Read reserves from a count taken off the stream.
constexpr size_t MaxReservedOnRead = 1024;

} // namespace

CArgumentMap::CArgumentMap() : CArgument(ARGUMENT_MAP)
{
	// A load factor of 1 lets Read size the table as the count divided by the factor, one bucket
	// per expected entry.
	m_Entries.max_load_factor(1.0f);
}

CArgumentMap::CArgumentMap(size_t iExpected) : CArgumentMap()
{
	m_Entries.reserve(iExpected);
}

CArgumentMap::~CArgumentMap()
{
	Clear();
}

void CArgumentMap::SetEntry(std::string&& strKey, CArgument* pValue)
{
	if (pValue == nullptr)
		return;
	auto [it, bInserted] = m_Entries.try_emplace(std::move(strKey), pValue);
	// A new key takes ownership of the value as it is. Storing the pointer a key already holds
	// does nothing, so the value is never released out from under itself.
	if (bInserted || it->second == pValue)
		return;
	// Otherwise the old value is released and the new one replaces it, so a duplicate key keeps
	// the last value.
	it->second->Release();
	it->second = pValue;
}

void CArgumentMap::Set(const char* szKey, CArgument* pValue)
{
	SetEntry(std::string(szKey), pValue);
}

void CArgumentMap::Set(const char* pKey, size_t iKeyLength, CArgument* pValue)
{
	SetEntry(std::string(pKey, iKeyLength), pValue);
}

CArgument* CArgumentMap::Get(const char* szKey) const
{
	return Get(szKey, std::strlen(szKey));
}

CArgument* CArgumentMap::Get(const char* pKey, size_t iKeyLength) const
{
	auto it = m_Entries.find(std::string(pKey, iKeyLength));
	// Hands back the stored pointer without adding a reference; the map keeps ownership.
	return it != m_Entries.end() ? it->second : nullptr;
}

bool CArgumentMap::Remove(const char* szKey)
{
	auto it = m_Entries.find(szKey);
	// A missing key returns false and changes nothing.
	if (it == m_Entries.end())
		return false;
	it->second->Release();
	m_Entries.erase(it);
	return true;
}

void CArgumentMap::Clear()
{
	for (auto& entry : m_Entries)
		entry.second->Release();
	m_Entries.clear();
}

bool CArgumentMap::GetSize(size_t& iSize) const
{
	CArgumentStreamScope Scope(nullptr);
	if (Scope.IsTooDeep())
		return false;
	// The count's size, then per entry one type byte, the key's length prefix and bytes, and the
	// value's size if it reports one. One entry "hp" holding the string "ab" comes to 1 + 1 + 3 +
	// 3 = 8.
	iSize = CBinaryWriter::Get7BitEncodedIntSize(static_cast<int>(m_Entries.size()));
	for (const auto& [strKey, pValue] : m_Entries)
	{
		size_t iValueSize;
		iSize += 1 + CBinaryWriter::GetStringSize(strKey.size());
		if (pValue->GetSize(iValueSize))
			iSize += iValueSize;
	}
	return true;
}

bool CArgumentMap::Write(Stream* pStream) const
{
	CArgumentStreamScope Scope(pStream);
	// The count is encoded as an int, so maps with more than INT32_MAX entries are refused.
	if (Scope.IsTooDeep() || m_Entries.size() > INT32_MAX)
		return false;
	if (!CBinaryWriter::Write7BitEncodedInt(pStream, static_cast<int>(m_Entries.size())))
		return false;
	for (const auto& [strKey, pValue] : m_Entries)
	{
		uint8_t iType = pValue->GetType();
		if (!WriteExactly(pStream, &iType, 1) || !CBinaryWriter::WriteString(pStream, strKey.data(), strKey.size()) ||
		    !pValue->Write(pStream))
			return false;
	}
	return true;
}

bool CArgumentMap::Read(Stream* pStream)
{
	CArgumentStreamScope Scope(pStream);
	if (Scope.IsTooDeep())
	{
		CArgumentReadFailure::Report("CArgumentMap::Read - Values nested deeper than %d levels",
		                             CArgumentStreamScope::MaxDepth);
		return false;
	}
	int iCount;
	if (!CBinaryReader::Read7BitEncodedInt(pStream, &iCount))
		iCount = 0;
	Clear();
	if (iCount < 1)
		return true;
	// A count from the wire sizes the table only as far as it is plausible; the map grows with
	// the entries that really arrive.
	size_t iExpected = std::min(static_cast<size_t>(iCount), MaxReservedOnRead);
	// A claimed count of one million still reserves only ceil(1024 / 1.0) = 1024 buckets.
	m_Entries.reserve(static_cast<size_t>(std::ceil(iExpected / m_Entries.max_load_factor())));
	for (int i = 0; i < iCount; i++)
	{
		uint8_t iType;
		if (!ReadExactly(pStream, &iType, 1))
			return false;
		size_t iKeyLength;
		char* pKey = CBinaryReader::ReadString(pStream, &iKeyLength);
		if (pKey == nullptr)
			return false;
		std::string strKey(pKey, iKeyLength);
		// The reader's buffer is freed once the key has been copied into the std::string.
		_GFree(pKey);
		CArgument* pValue = CreateForRead(iType);
		if (pValue == nullptr)
		{
			CArgumentReadFailure::Report("CArgument::Create(%s) - Failed", GetTypeEnumName(iType));
			return false;
		}
		pValue->SetContext(GetContext());
		if (!pValue->Read(pStream))
		{
			pValue->Release();
			return false;
		}
		// A key repeated on the stream replaces and releases the earlier value.
		SetEntry(std::move(strKey), pValue);
	}
	return true;
}

CArgument* CArgumentMap::Clone() const
{
	auto* pClone = new CArgumentMap(m_Entries.size());
	pClone->SetContext(GetContext());
	for (const auto& [strKey, pValue] : m_Entries)
	{
		CArgument* pValueClone = pValue->Clone();
		// Unclonable values become undefined, so every key survives the copy.
		pClone->SetEntry(std::string(strKey), pValueClone != nullptr ? pValueClone : Create(ARGUMENT_UNDEFINED));
	}
	return pClone;
}

} // namespace Talvex3D
