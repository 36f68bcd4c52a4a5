#pragma once

#include <Engine/Stream.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Talvex3D
{

// Type ids of the chunks the engine knows; any other id is read as raw data.
enum eChunkType : uint32_t
{
	CHUNK_DATA = 1,
	CHUNK_IMAGEDATA = 5,
	CHUNK_HISTORY = 21,
	CHUNK_TEXTURE = 72,
	CHUNK_ELEMENT = 93,
};

// One node of a chunk tree. A chunk is owned by its parent (no reference count): deleting it
// takes it out of its parent's list and deletes its children.
class CChunk
{
  public:
	// Format version of chunks made in memory; read chunks take their file's version.
	static constexpr uint32_t NEW_VERSION = 8;
	// Documents nested deeper are refused (HBF and XML alike): real documents are a few levels
	// deep, and each level costs stack in the readers and in the destructor.
	static constexpr unsigned int MaxDepth = 256;

	explicit CChunk(uint32_t iType);
	virtual ~CChunk();
	CChunk(const CChunk&) = delete;
	CChunk& operator=(const CChunk&) = delete;

	// The payload, through a stream over exactly its bytes.
	virtual bool ReadData(Stream*)
	{
		return true;
	}
	virtual bool WriteData(Stream*)
	{
		return true;
	}
	// Called once the chunk and all its children have been read.
	virtual void Process()
	{
	}

	// Reads this chunk's body (name, payload, children) in the format of its version. On failure
	// the children read so far stay attached; the caller deletes the chunk.
	bool Read(Stream* pStream);

	// Takes the chunk out of its parent's list; the caller owns it from then on.
	void Orphan();
	// Appends a chunk (orphaned first if it has a parent) and takes ownership of it.
	void AddChild(CChunk* pChild);
	// Deletes every child.
	void DeleteChildren();
	// Takes every child out of the list at once (orphaning them one by one would shift the rest
	// each time); the caller owns them from then on.
	std::vector<CChunk*> TakeChildren();

	// The first child at or after iStart with the given type id and, in the first form, a name
	// equal to szName without regard to case; null when there is none. The flag has no effect.
	CChunk* FindChunk(unsigned int iType, size_t iStart, const char* szName, bool bFlag = false) const;
	CChunk* FindChunk(unsigned int iType, size_t iStart) const;

	uint32_t GetType() const
	{
		return m_iType;
	}
	uint32_t GetVersion() const
	{
		return m_iVersion;
	}
	void SetVersion(uint32_t iVersion)
	{
		m_iVersion = iVersion;
	}
	uint64_t GetIndex() const
	{
		return m_iIndex;
	}
	CChunk* GetParent() const
	{
		return m_pParent;
	}
	const char* GetName() const
	{
		return m_strName.c_str();
	}
	const std::string& GetNameString() const
	{
		return m_strName;
	}
	void SetName(const char* szName)
	{
		m_strName = szName != nullptr ? szName : "";
	}
	void SetName(const char* szName, size_t iLength)
	{
		m_strName.assign(szName, iLength);
	}

	size_t GetChildCount() const
	{
		return m_Children.size();
	}
	CChunk* GetChild(size_t iIndex) const
	{
		return iIndex < m_Children.size() ? m_Children[iIndex] : nullptr;
	}
	const std::vector<CChunk*>& GetChildren() const
	{
		return m_Children;
	}

  protected:
	uint64_t m_iIndex = 0;
	uint32_t m_iVersion = NEW_VERSION;
	uint32_t m_iType;
	CChunk* m_pParent = nullptr;
	std::string m_strName;
	std::vector<CChunk*> m_Children;

  private:
	bool ReadChunk(Stream* pStream, unsigned int iDepth);
	bool ReadName(Stream* pStream);
	bool ReadChildren(Stream* pStream, unsigned int iDepth);
};

// Bytes left in a stream from its position to its end.
size_t GetRemainingLength(Stream* pStream);

} // namespace Talvex3D
