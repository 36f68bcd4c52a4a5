#pragma once

#include <Engine/Stream.h>

#include <cstdio>

namespace Talvex3D
{

// A C library file; closed with the stream.
class CStandardStream : public Stream
{
  public:
	explicit CStandardStream(FILE* pFile) : m_pFile(pFile)
	{
	}
	~CStandardStream() override;

	// A new stream on the file opened with the fopen mode, or null.
	static CStandardStream* Open(const char* szPath, const char* szMode);

	size_t Read(void* pBuffer, size_t iCount) override;
	size_t Write(const void* pBuffer, size_t iCount) override;
	bool Seek(long iOffset, int iWhence) override;
	size_t Tell() override;
	bool Flush() override;

	FILE* GetFile() const
	{
		return m_pFile;
	}

  private:
	// The C library needs a seek between a write and a following read (and the reverse).
	void SwitchTo(int iOperation);

	FILE* m_pFile;
	int m_iLastOperation = 0;
};

} // namespace Talvex3D
