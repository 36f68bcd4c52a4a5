#pragma once

#include <Engine/Argument.h>
#include <Engine/KeyedHash.h>

#include <cstddef>
#include <string>
#include <unordered_map>

namespace Talvex3D
{

// A value (MAP) mapping case-sensitive keys (any bytes) to owned values.
class CArgumentMap : public CArgument
{
  public:
	// Keyed: a client's packet chooses the keys.
	using Entries = std::unordered_map<std::string, CArgument*, CKeyedHash>;

	CArgumentMap();
	// Sizes the bucket table for that many entries.
	explicit CArgumentMap(size_t iExpected);
	~CArgumentMap() override;

	CArgumentMap(const CArgumentMap&) = delete;
	CArgumentMap& operator=(const CArgumentMap&) = delete;

	bool Read(Stream* pStream) override;
	bool GetSize(size_t& iSize) const override;
	bool Write(Stream* pStream) const override;
	CArgument* Clone() const override;

	// Takes over the caller's reference to the value. A key holding the same pointer is left
	// alone; a key holding another value releases it first. A null value is ignored.
	void Set(const char* szKey, CArgument* pValue);
	void Set(const char* pKey, size_t iKeyLength, CArgument* pValue);
	// The stored value (no new reference), or null.
	CArgument* Get(const char* szKey) const;
	CArgument* Get(const char* pKey, size_t iKeyLength) const;
	// Releases the value and erases the entry; false when the key is absent.
	bool Remove(const char* szKey);
	// Releases every value.
	void Clear();

	size_t GetCount() const
	{
		return m_Entries.size();
	}
	Entries::const_iterator begin() const
	{
		return m_Entries.begin();
	}
	Entries::const_iterator end() const
	{
		return m_Entries.end();
	}

  private:
	void SetEntry(std::string&& strKey, CArgument* pValue);

	Entries m_Entries;
};

} // namespace Talvex3D
