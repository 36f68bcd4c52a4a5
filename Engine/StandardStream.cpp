#include <Engine/Context.h>
#include <Engine/Error.h>
#include <Engine/StandardStream.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Talvex3D
{

CStandardStream::~CStandardStream()
{
	if (m_pFile != nullptr)
		std::fclose(m_pFile);
}

// The open(2) flags of an fopen mode, or -1 for a mode fopen would refuse.
static int OpenFlags(const char* szMode)
{
	bool bPlus = std::strchr(szMode, '+') != nullptr;
	switch (szMode[0])
	{
	case 'r':
		return bPlus ? O_RDWR : O_RDONLY;
	case 'w':
		return (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
	case 'a':
		return (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
	default:
		return -1;
	}
}

CStandardStream* CStandardStream::Open(const char* szPath, const char* szMode)
{
	int iFlags = OpenFlags(szMode);
	if (iFlags < 0)
		return nullptr;
	// Only regular files: a directory has no length to read, and a FIFO or a device would block
	// or never end. Opening without blocking lets a FIFO be looked at before it is refused.
	int iFile = open(szPath, iFlags | O_NONBLOCK | O_CLOEXEC, 0666);
	if (iFile < 0)
	{
		SetError("%s", std::strerror(errno));
		return nullptr;
	}
	struct stat Status;
	if (fstat(iFile, &Status) != 0 || !S_ISREG(Status.st_mode))
	{
		close(iFile);
		Context::LogWarn("%s is not a regular file: refused", szPath);
		errno = EINVAL;
		SetError("%s is not a regular file", szPath);
		return nullptr;
	}
	fcntl(iFile, F_SETFL, fcntl(iFile, F_GETFL) & ~O_NONBLOCK);
	FILE* pFile = fdopen(iFile, szMode);
	if (pFile == nullptr)
	{
		SetError("%s", std::strerror(errno));
		close(iFile);
		return nullptr;
	}
	return new CStandardStream(pFile);
}

enum
{
	OPERATION_NONE,
	OPERATION_READ,
	OPERATION_WRITE,
};

void CStandardStream::SwitchTo(int iOperation)
{
	if (m_iLastOperation != OPERATION_NONE && m_iLastOperation != iOperation)
		std::fseek(m_pFile, 0, SEEK_CUR);
	m_iLastOperation = iOperation;
}

size_t CStandardStream::Read(void* pBuffer, size_t iCount)
{
	SwitchTo(OPERATION_READ);
	return std::fread(pBuffer, 1, iCount, m_pFile);
}

size_t CStandardStream::Write(const void* pBuffer, size_t iCount)
{
	SwitchTo(OPERATION_WRITE);
	return std::fwrite(pBuffer, 1, iCount, m_pFile);
}

bool CStandardStream::Seek(long iOffset, int iWhence)
{
	m_iLastOperation = OPERATION_NONE;
	return std::fseek(m_pFile, iOffset, iWhence) == 0;
}

size_t CStandardStream::Tell()
{
	return static_cast<size_t>(std::ftell(m_pFile));
}

bool CStandardStream::Flush()
{
	return std::fflush(m_pFile) == 0;
}

} // namespace Talvex3D
