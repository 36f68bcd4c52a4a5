/*
 * Maps chunk type ids to factory functions, so the chunk reader can build the right subclass for
 * each child it meets. Ids below DirectIds sit in a fixed array with a presence flag, and larger
 * ids sit in a hash map. Both are filled through Set: first by the constructor with the built-in
 * types, later by RegisterCustomChunk. When no creator is found, _Create falls back to a plain
 * data chunk that carries the id.
 */
#include <Engine/ChunkTypes.h>
#include <Engine/DataChunk.h>
#include <Engine/ElementChunk.h>
#include <Engine/TextureChunk.h>

#include <unordered_map>

namespace Talvex3D
{

namespace
{
// Small ids are looked up directly; the rare larger ones in a map.
class CChunkRegistry
{
  public:
	static constexpr unsigned int DirectIds = 100;

	CChunkRegistry()
	{
		Set(CHUNK_DATA, []() -> CChunk* { return new CDataChunk(); });
		Set(CHUNK_IMAGEDATA, []() -> CChunk* { return new CImageDataChunk(); });
		Set(CHUNK_HISTORY, []() -> CChunk* { return new CHistoryChunk(); });
		Set(CHUNK_TEXTURE, []() -> CChunk* { return new CTextureChunk(); });
		Set(CHUNK_ELEMENT, []() -> CChunk* { return new CElementChunk(); });
	}

	void Set(unsigned int iId, CChunkTypes::Creator pfnCreator)
	{
		if (iId < DirectIds)
		{
			// Setting an id again replaces its creator. Registering nullptr marks the id present
			// with no creator, and _Create then falls back to a data chunk.
			m_Direct[iId].m_bPresent = true;
			m_Direct[iId].m_pfnCreator = pfnCreator;
		}
		else
			m_Large[iId] = pfnCreator;
	}

	CChunkTypes::Creator Get(unsigned int iId) const
	{
		if (iId < DirectIds)
			return m_Direct[iId].m_bPresent ? m_Direct[iId].m_pfnCreator : nullptr;
		auto it = m_Large.find(iId);
		return it != m_Large.end() ? it->second : nullptr;
	}

  private:
	struct tEntry
	{
		bool m_bPresent = false;
		CChunkTypes::Creator m_pfnCreator = nullptr;
	};

	tEntry m_Direct[DirectIds];
	std::unordered_map<unsigned int, CChunkTypes::Creator> m_Large;
};

CChunkRegistry& Registry()
{
	// Function-local static, built on first use, so the built-in types are in place before the
	// first registration or lookup.
	static CChunkRegistry s_Registry;
	return s_Registry;
}
} // namespace

void CChunkTypes::RegisterCustomChunk(unsigned int iId, Creator pfnCreator)
{
	Registry().Set(iId, pfnCreator);
}

CChunk* CChunkTypes::_Create(unsigned int iId)
{
	Creator pfnCreator = Registry().Get(iId);
	CChunk* pChunk = pfnCreator != nullptr ? pfnCreator() : nullptr;
	// If id 42 has no creator, or its creator returns null, the result is CDataChunk(42), which
	// keeps the raw id.
	return pChunk != nullptr ? pChunk : new CDataChunk(iId);
}

} // namespace Talvex3D
