/*
 * Wraps C stdio FILE handles as the script "file" class, where CFile implements the stream
 * interface with fread, fwrite, ftell and fseek. It also provides loading, running and saving of
 * compiled scripts. Instances get their CFile through AttachFile, whose release hook deletes it.
 * CFile closes a handle only when it owns it, so the stdout, stdin and stderr instances never
 * close those streams. Registration keeps the class in the registry under FILE_CLASS_KEY for
 * sqstd_createfile. sqstd_loadfile chooses bytecode or source from the first two bytes, and
 * sqstd_dofile and the script globals build on it.
 */
#include "StdLib.h"
#include "Stream.h"

#include <sqstdio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace SqStd
{
// The address of this variable, not its value, is the type tag that identifies file instances.
static const int g_FileTypeTag = 0;
static const SQChar* const FILE_CLASS_KEY = _SC("std_file");

class CFile : public CStream
{
  public:
	// bOwns decides whether Close calls fclose or only forgets the handle.
	CFile(FILE* pFile, bool bOwns) : m_pFile(pFile), m_bOwns(bOwns)
	{
	}
	~CFile() override
	{
		Close();
	}

	SQInteger Read(void* pBuffer, SQInteger iSize) override
	{
		// Returns the byte count fread reports, which can be short at the end of the file or on an
		// error.
		return static_cast<SQInteger>(fread(pBuffer, 1, static_cast<size_t>(iSize), m_pFile));
	}
	SQInteger Write(const void* pBuffer, SQInteger iSize) override
	{
		return static_cast<SQInteger>(fwrite(pBuffer, 1, static_cast<size_t>(iSize), m_pFile));
	}
	bool Flush() override
	{
		return fflush(m_pFile) == 0;
	}
	SQInteger Tell() override
	{
		return static_cast<SQInteger>(ftell(m_pFile));
	}
	SQInteger Len() override
	{
		// Remembers the position, seeks to the end to measure, then restores it. If the position
		// cannot be read or the seek fails (as on a stream that cannot seek), it returns -1.
		long iPosition = ftell(m_pFile);
		if (iPosition < 0 || fseek(m_pFile, 0, SEEK_END) != 0)
			return -1;
		long iSize = ftell(m_pFile);
		fseek(m_pFile, iPosition, SEEK_SET);
		return static_cast<SQInteger>(iSize);
	}
	bool Seek(SQInteger iOffset, SeekOrigin Origin) override
	{
		// Maps SeekOrigin onto fseek's whence values.
		int iWhence = Origin == SeekOrigin::Begin ? SEEK_SET : Origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
		return fseek(m_pFile, static_cast<long>(iOffset), iWhence) == 0;
	}
	bool IsValid() override
	{
		return m_pFile != nullptr;
	}
	// At the end exactly: a position past the end (after a seek) is not.
	bool EOS() override
	{
		return Tell() == Len();
	}

	void Close()
	{
		// After Close the handle is null, so a second Close or the destructor does nothing more.
		if (m_pFile != nullptr && m_bOwns)
			fclose(m_pFile);
		m_pFile = nullptr;
	}
	FILE* GetHandle() const
	{
		return m_pFile;
	}

  private:
	FILE* m_pFile;
	bool m_bOwns;
};

static SQInteger FileReleaseHook(SQUserPointer pFile, SQInteger)
{
	delete static_cast<CFile*>(pFile);
	return 1;
}

static void AttachFile(HSQUIRRELVM v, SQInteger idx, CFile* pFile)
{
	SQUserPointer pOld = nullptr;
	// A repeated constructor call deletes the old CFile, which closes its handle if it owned it.
	if (SQ_SUCCEEDED(sq_getinstanceup(v, idx, &pOld, nullptr)) && pOld != nullptr)
		delete static_cast<CFile*>(pOld);
	sq_setinstanceup(v, idx, pFile);
	sq_setreleasehook(v, idx, FileReleaseHook);
}

// The mode as fopen reads it: r, w or a first, then '+' and 'b' where they appear; other letters
// after the first are ignored ("rw" reads). Empty when the first is none of r, w, a.
static std::string FileMode(const SQChar* szMode)
{
	// Examples: "rb+" gives "r+b", "wx" gives "w", and "x" gives "", which the constructor reports
	// as "cannot open file".
	std::string strMode;
	if (szMode[0] != 'r' && szMode[0] != 'w' && szMode[0] != 'a')
		return strMode;
	strMode += szMode[0];
	if (strchr(szMode + 1, '+') != nullptr)
		strMode += '+';
	if (strchr(szMode + 1, 'b') != nullptr)
		strMode += 'b';
	return strMode;
}

static SQInteger FunctionFileConstructor(HSQUIRRELVM v)
{
	SQUserPointer pUnused = nullptr;
	// Slot 1 must be an instance of the file class or of a class derived from it.
	if (SQ_FAILED(sq_getinstanceup(v, 1, &pUnused, (SQUserPointer)&g_FileTypeTag)))
		return sq_throwerror(v, _SC("invalid type tag"));
	const SQChar* szPath = nullptr;
	const SQChar* szMode = nullptr;
	if (SQ_FAILED(sq_getstring(v, 2, &szPath)) || SQ_FAILED(sq_getstring(v, 3, &szMode)))
		return sq_throwerror(v, _SC("wrong parameter"));
	// A mode fopen would not take fails the same way as a file that cannot be opened.
	std::string strMode = FileMode(szMode);
	if (strMode.empty())
		return sq_throwerror(v, _SC("cannot open file"));
	FILE* pHandle = fopen(szPath, strMode.c_str());
	if (pHandle == nullptr)
		return sq_throwerror(v, _SC("cannot open file"));
	AttachFile(v, 1, new CFile(pHandle, true));
	return 0;
}

static SQInteger FunctionFileClose(HSQUIRRELVM v)
{
	SQUserPointer pFile = nullptr;
	if (SQ_FAILED(sq_getinstanceup(v, 1, &pFile, (SQUserPointer)&g_FileTypeTag)) || pFile == nullptr)
		return sq_throwerror(v, _SC("invalid type tag"));
	// The instance stays usable as an object: its CFile now has a null handle, and IsValid reports
	// false.
	static_cast<CFile*>(pFile)->Close();
	return 0;
}

static SQInteger FunctionFile_typeof(HSQUIRRELVM v)
{
	sq_pushstring(v, _SC("file"), -1);
	return 1;
}

static const FunctionEntry g_FileMethods[] = {
    {_SC("constructor"), FunctionFileConstructor, 3, _SC("x")},
    {_SC("close"), FunctionFileClose, 1, _SC("x")},
    {_SC("_typeof"), FunctionFile_typeof, 1, _SC("x")},
    {nullptr, nullptr, 0, nullptr},
};

static SQInteger FunctionLoadFile(HSQUIRRELVM v)
{
	const SQChar* szPath = nullptr;
	sq_getstring(v, 2, &szPath);
	SQBool bPrintError = SQFalse;
	if (sq_gettop(v) > 2)
		sq_getbool(v, 3, &bPrintError);
	// On success the compiled closure that sqstd_loadfile pushed is what the call returns; the
	// optional third argument makes compile errors print.
	if (SQ_FAILED(sqstd_loadfile(v, szPath, bPrintError)))
		return SQ_ERROR;
	return 1;
}

static SQInteger FunctionDoFile(HSQUIRRELVM v)
{
	const SQChar* szPath = nullptr;
	sq_getstring(v, 2, &szPath);
	SQBool bPrintError = SQFalse;
	if (sq_gettop(v) > 2)
		sq_getbool(v, 3, &bPrintError);
	sq_push(v, 1); // the caller's 'this' runs the file
	// Passing retval as true makes the file's own return value the result of dofile.
	if (SQ_FAILED(sqstd_dofile(v, szPath, SQTrue, bPrintError)))
		return SQ_ERROR;
	return 1;
}

static SQInteger FunctionWriteClosureToFile(HSQUIRRELVM v)
{
	const SQChar* szPath = nullptr;
	sq_getstring(v, 2, &szPath);
	// sq_writeclosure writes the closure on top of the stack, so the closure argument is copied
	// there first.
	sq_push(v, 3);
	if (SQ_FAILED(sqstd_writeclosuretofile(v, szPath)))
		return SQ_ERROR;
	return 1; // the closure written
}

static const FunctionEntry g_IoGlobals[] = {
    {_SC("loadfile"), FunctionLoadFile, -2, _SC(".sb")},
    {_SC("dofile"), FunctionDoFile, -2, _SC(".sb")},
    {_SC("writeclosuretofile"), FunctionWriteClosureToFile, 3, _SC(".sc")},
    {nullptr, nullptr, 0, nullptr},
};

static SQInteger ReadSourceChar(SQUserPointer pFile)
{
	int iChar = fgetc(static_cast<FILE*>(pFile));
	// The compiler's reader takes 0 as the end of the source.
	return iChar == EOF ? 0 : iChar;
}

static SQInteger ReadBytes(SQUserPointer pFile, SQUserPointer pBuffer, SQInteger iSize)
{
	size_t nRead = fread(pBuffer, 1, static_cast<size_t>(iSize), static_cast<FILE*>(pFile));
	// Reports -1 when nothing could be read, so a short file shows up as a read failure.
	return nRead == 0 ? -1 : static_cast<SQInteger>(nRead);
}

static SQInteger WriteBytes(SQUserPointer pFile, SQUserPointer pBuffer, SQInteger iSize)
{
	return static_cast<SQInteger>(fwrite(pBuffer, 1, static_cast<size_t>(iSize), static_cast<FILE*>(pFile)));
}
} // namespace SqStd

using namespace SqStd;

SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool owns)
{
	// The top is saved so that a failed lookup can put the stack back as it was. On success only
	// the new instance is left above the caller's values.
	SQInteger iTop = sq_gettop(v);
	sq_pushregistrytable(v);
	sq_pushstring(v, FILE_CLASS_KEY, -1);
	if (SQ_FAILED(sq_rawget(v, -2)) || SQ_FAILED(sq_createinstance(v, -1)))
	{
		sq_settop(v, iTop);
		return sq_throwerror(v, _SC("the io library is not registered"));
	}
	sq_remove(v, -2);
	sq_remove(v, -2);
	AttachFile(v, -1, new CFile(static_cast<FILE*>(file), owns != SQFalse));
	return SQ_OK;
}

SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE* file)
{
	SQUserPointer pFile = nullptr;
	// Unlike the blob getters, this raises an error. After close, the handle returned can be null.
	if (SQ_FAILED(sq_getinstanceup(v, idx, &pFile, (SQUserPointer)&g_FileTypeTag)) || pFile == nullptr)
		return sq_throwerror(v, _SC("not a file"));
	*file = static_cast<CFile*>(pFile)->GetHandle();
	return SQ_OK;
}

SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror)
{
	// Opened in binary mode, so bytecode and source bytes are read exactly as stored.
	FILE* pFile = fopen(filename, "rb");
	if (pFile == nullptr)
		return sq_throwerror(v, _SC("cannot open the file"));
	unsigned char Head[3] = {0, 0, 0};
	size_t nHead = fread(Head, 1, 2, pFile);
	SQRESULT Result;
	if (nHead == 2 && Head[0] == 0xFA && Head[1] == 0xFA)
	{
		// Compiled bytecode: the reader takes the whole stream, tag included.
		fseek(pFile, 0, SEEK_SET);
		Result = sq_readclosure(v, ReadBytes, pFile);
	}
	else
	{
		// Skip a UTF-8 byte order mark; anything else is read from the start.
		bool bBom =
		    nHead == 2 && Head[0] == 0xEF && Head[1] == 0xBB && fread(Head + 2, 1, 1, pFile) == 1 && Head[2] == 0xBF;
		if (!bBom)
			fseek(pFile, 0, SEEK_SET);
		Result = sq_compile(v, ReadSourceChar, pFile, filename, printerror);
	}
	// The file is closed on both paths; on success the closure stays on the stack.
	fclose(pFile);
	return Result;
}

SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror)
{
	if (SQ_FAILED(sqstd_loadfile(v, filename, printerror)))
		return SQ_ERROR;
	// The caller must have pushed the 'this' table before calling.
	sq_push(v, -2); // the table under the closure is 'this'
	// sq_call is given one argument, the copied 'this', with errors raised. On failure the closure
	// is popped. On success the closure is removed from beneath the return value when there is
	// one, or from the top when there is not.
	if (SQ_FAILED(sq_call(v, 1, retval, SQTrue)))
	{
		sq_pop(v, 1);
		return SQ_ERROR;
	}
	sq_remove(v, retval ? -2 : -1); // the closure
	return SQ_OK;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename)
{
	// "wb+" truncates an existing file before the closure is written.
	FILE* pFile = fopen(filename, "wb+");
	if (pFile == nullptr)
		return sq_throwerror(v, _SC("cannot open the file"));
	SQRESULT Result = sq_writeclosure(v, WriteBytes, pFile);
	fclose(pFile);
	return Result;
}

SQRESULT sqstd_register_iolib(HSQUIRRELVM v)
{
	DeclareStreamClass(v, _SC("file"), &g_FileTypeTag);
	RegisterFunctions(v, g_FileMethods);
	sq_pushregistrytable(v);
	sq_pushstring(v, FILE_CLASS_KEY, -1);
	sq_push(v, -3);
	sq_newslot(v, -3, SQFalse);
	sq_pop(v, 1);
	sq_newslot(v, -3, SQFalse);

	const struct
	{
		const SQChar* m_szName;
		FILE* m_pHandle;
	} Streams[] = {{_SC("stdout"), stdout}, {_SC("stdin"), stdin}, {_SC("stderr"), stderr}};
	// Each standard stream gets a non-owning instance stored under its name, so releasing or
	// closing it never closes the process's stream.
	for (const auto& Stream : Streams)
	{
		sq_pushstring(v, Stream.m_szName, -1);
		// The instance is pushed above the name, so the newslot at -3 adds it to the table below
		// them.
		sqstd_createfile(v, Stream.m_pHandle, SQFalse);
		sq_newslot(v, -3, SQFalse);
	}
	RegisterFunctions(v, g_IoGlobals);
	return SQ_OK;
}
