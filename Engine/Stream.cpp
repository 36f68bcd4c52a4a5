#include <Engine/Stream.h>

namespace Talvex3D
{

size_t Stream::GetLength()
{
	size_t iPosition = Tell();
	Seek(0, 2);
	size_t iLength = Tell();
	Seek(static_cast<long>(iPosition), 0);
	return iLength;
}

bool Stream::SetModifiedTime(long)
{
	return false;
}

bool ComputeSeekPosition(size_t iPosition, size_t iLength, long iOffset, int iWhence, size_t& iResult)
{
	// Unsigned wrap-around is intended: a position before the start becomes one far past the end,
	// where every read and write fails.
	switch (iWhence)
	{
	case 0:
		iResult = static_cast<size_t>(iOffset);
		return true;
	case 1:
		iResult = iPosition + static_cast<size_t>(iOffset);
		return true;
	case 2:
		iResult = iLength + static_cast<size_t>(iOffset);
		return true;
	default:
		return false;
	}
}

} // namespace Talvex3D
