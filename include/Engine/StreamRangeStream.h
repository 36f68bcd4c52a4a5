#pragma once

#include <Engine/Stream.h>
#include <Engine/TalvexReference.h>

namespace Talvex3D
{

// A window of iLength bytes starting at iStart in a parent stream, which it keeps alive.
class CStreamRangeStream : public Stream
{
  public:
	CStreamRangeStream(Stream* pParent, size_t iStart, size_t iLength);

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

  private:
	Strong<Stream> m_pParent;
	size_t m_iStart;
	size_t m_iLength;
	size_t m_iPosition = 0;
};

} // namespace Talvex3D
