// The blob: a growable byte buffer with a read/write position.
#pragma once

#include "Stream.h"

#include <vector>

namespace SqStd
{
class CBlob : public CStream
{
  public:
	CBlob() = default;
	CBlob(const CBlob&) = delete;
	CBlob& operator=(const CBlob&) = delete;
	~CBlob() override;

	SQInteger Read(void* pBuffer, SQInteger iSize) override;
	SQInteger Write(const void* pBuffer, SQInteger iSize) override;
	bool Flush() override
	{
		return true;
	}
	SQInteger Tell() override
	{
		return m_iPosition;
	}
	SQInteger Len() override
	{
		return static_cast<SQInteger>(m_Data.size());
	}
	bool Seek(SQInteger iOffset, SeekOrigin Origin) override;
	bool IsValid() override
	{
		return true;
	}
	bool EOS() override
	{
		return m_iPosition >= Len();
	}

	// False when the size is out of range or the machine's memory limit (v's, from now on the blob's)
	// or the system's memory runs out.
	bool Resize(HSQUIRRELVM v, SQInteger iSize);
	unsigned char* GetBuffer()
	{
		return m_Data.data();
	}

  private:
	std::vector<unsigned char> m_Data;
	SQInteger m_iPosition = 0;
	HSQUIRRELVM m_pMachine = nullptr; // counts the room the blob holds
};

// Largest blob a script may make; keeps sizes far from overflow in any arithmetic on them.
constexpr SQInteger MAX_BLOB_SIZE = 0x7FFFFFFF;

// Pushes a new blob instance of the given size and returns it, or nullptr after raising an error.
CBlob* PushNewBlob(HSQUIRRELVM v, SQInteger iSize);
} // namespace SqStd
