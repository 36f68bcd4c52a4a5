#pragma once

#include <Engine/Stream.h>

namespace Talvex3D
{

// A fixed-size window of memory. Writes never pass its end: one that would writes nothing.
class CMemoryStream : public Stream
{
  public:
	// Over the caller's memory, which must outlive the stream; nothing is copied.
	CMemoryStream(void* pData, size_t iLength, bool bRead, bool bWrite);
	// Over a new zero-filled block of iLength bytes held by the stream.
	CMemoryStream(size_t iLength, bool bRead, bool bWrite);
	~CMemoryStream() override;

	// A readable and writable copy of the rest of pStream (from its position to its end),
	// or null when that cannot be read whole.
	static CMemoryStream* FromStream(Stream* pStream);

	size_t Read(void* pBuffer, size_t iCount) override;
	size_t Write(const void* pBuffer, size_t iCount) override;
	bool Seek(long iOffset, int iWhence) override;
	size_t Tell() override
	{
		return m_iPosition;
	}
	size_t GetLength() override
	{
		return m_iLength;
	}

	uint8_t* GetData() const
	{
		return m_pData;
	}

	enum eAccess : uint8_t
	{
		ACCESS_READ = 1,
		ACCESS_WRITE = 2,
	};

  private:
	CRefCounted* m_pOwner = nullptr;
	uint8_t* m_pData;
	size_t m_iLength;
	size_t m_iPosition = 0;
	uint8_t m_iAccess;
};

} // namespace Talvex3D
