#include <Engine/StandardStream.h>

namespace Talvex3D
{

CStandardStream::~CStandardStream()
{
	if (m_pFile != nullptr)
		std::fclose(m_pFile);
}

CStandardStream* CStandardStream::Open(const char* szPath, const char* szMode)
{
	FILE* pFile = std::fopen(szPath, szMode);
	if (pFile == nullptr)
		return nullptr;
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

} // namespace Talvex3D
