// The stream interface shared by blobs and files, and the script class that exposes it.
#pragma once

#include <squirrel.h>

namespace SqStd
{
enum class SeekOrigin
{
	Begin,
	Current,
	End
};

class CStream
{
  public:
	virtual ~CStream() = default;
	// Each returns the number of bytes moved; fewer than asked means the end or a failure.
	virtual SQInteger Read(void* pBuffer, SQInteger iSize) = 0;
	virtual SQInteger Write(const void* pBuffer, SQInteger iSize) = 0;
	virtual bool Flush() = 0;
	virtual SQInteger Tell() = 0;
	virtual SQInteger Len() = 0;
	virtual bool Seek(SQInteger iOffset, SeekOrigin Origin) = 0;
	virtual bool IsValid() = 0;
	virtual bool EOS() = 0;
};

// Tag of the stream base class; blob and file derive from it.
extern const int g_StreamTypeTag;

// Creates the stream base class once per VM (kept in the registry) and pushes it.
void PushStreamClass(HSQUIRRELVM v);

// The stream behind parameter idx, or nullptr after raising an error.
CStream* GetStream(HSQUIRRELVM v, SQInteger idx);

// Pushes szName and a new class derived from the stream class, tagged with pTypeTag; the caller
// adds its methods and stores it with sq_newslot(v, -3, SQFalse).
void DeclareStreamClass(HSQUIRRELVM v, const SQChar* szName, const void* pTypeTag);
} // namespace SqStd
