#pragma once

#include <Engine/BaseObject.h>

#include <cstddef>

namespace Talvex3D
{

// A reference-counted byte stream. Failures are 0 or false results; nothing throws or logs.
class Stream : public CBaseObject
{
  public:
	// Bytes copied; 0 at the end or on failure.
	virtual size_t Read(void* pBuffer, size_t iCount) = 0;
	// Bytes written; 0 on failure.
	virtual size_t Write(const void* pBuffer, size_t iCount) = 0;
	// iWhence: 0 from the start, 1 from the current position, 2 from the end.
	virtual bool Seek(long iOffset, int iWhence) = 0;
	virtual size_t Tell() = 0;
	virtual size_t GetLength();
	virtual bool SetModifiedTime(long iTime);
	// Hands buffered bytes on to the file; false (errno set) when they could not be written.
	virtual bool Flush()
	{
		return true;
	}
};

// The position a memory-like stream moves to; false for an unknown whence.
bool ComputeSeekPosition(size_t iPosition, size_t iLength, long iOffset, int iWhence, size_t& iResult);

} // namespace Talvex3D
