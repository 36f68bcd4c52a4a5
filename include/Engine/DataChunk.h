#pragma once

#include <Engine/Chunk.h>

namespace Talvex3D
{

// Raw bytes. Also what a chunk of an unknown type id is read as, keeping that id.
class CDataChunk : public CChunk
{
  public:
	explicit CDataChunk(uint32_t iType = CHUNK_DATA) : CChunk(iType)
	{
	}
	~CDataChunk() override;

	// Keeps the stream's whole length; an empty stream leaves no block.
	bool ReadData(Stream* pStream) override;
	bool WriteData(Stream* pStream) override;

	const uint8_t* GetData() const
	{
		return m_pData;
	}
	size_t GetSize() const
	{
		return m_iSize;
	}
	// Copies the bytes; false when they cannot be held.
	bool SetData(const void* pData, size_t iSize);

  private:
	void Free();

	uint8_t* m_pData = nullptr;
	size_t m_iSize = 0;
};

// A text: the whole payload, kept with a terminating NUL.
class CHistoryChunk : public CChunk
{
  public:
	CHistoryChunk() : CChunk(CHUNK_HISTORY)
	{
	}

	bool ReadData(Stream* pStream) override;
	bool WriteData(Stream* pStream) override;

	const char* GetText() const
	{
		return m_strText.c_str();
	}
	size_t GetLength() const
	{
		return m_strText.size();
	}
	void SetText(const char* szText, size_t iLength)
	{
		m_strText.assign(szText, iLength);
	}

  private:
	std::string m_strText;
};

} // namespace Talvex3D
