#include <Engine/ScriptStream.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Memory.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/Stream.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Talvex3D
{

namespace
{

// Script lines are read through a buffer of this size; longer lines come in pieces.
constexpr size_t LineBufferSize = 1024;

// Every member fails with a text of its own on a closed stream or reader. Those that take an
// argument are hand-written: the closed stream is refused before the argument is checked.

// The script Stream 'this' (pUser is the class "Stream") when its stream is open, or null after
// failing the call: szClosed is the message for a stream that was closed.
CScriptStream* GetThisScriptStream(CNativeState* pState, void* pUser, const char* szClosed)
{
	CBaseObject* pObject;
	if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pObject))
		return nullptr;
	auto* pScriptStream = static_cast<CScriptStream*>(pObject);
	if (pScriptStream->GetStream() == nullptr)
	{
		pState->Error("%s", szClosed);
		return nullptr;
	}
	return pScriptStream;
}

// The open stream of 'this' for a read or a write.
Stream* GetOpenStream(CNativeState* pState, void* pUser)
{
	CScriptStream* pScriptStream = GetThisScriptStream(pState, pUser, "stream closed");
	return pScriptStream != nullptr ? pScriptStream->GetStream() : nullptr;
}

Result<long> GetLength(const CScriptStream& ScriptStream)
{
	if (ScriptStream.GetStream() == nullptr)
		return Fail("stream already closed");
	return static_cast<long>(ScriptStream.GetStream()->GetLength());
}

Result<long> GetPosition(const CScriptStream& ScriptStream)
{
	if (ScriptStream.GetStream() == nullptr)
		return Fail("stream already closed");
	return static_cast<long>(ScriptStream.GetStream()->Tell());
}

Result<void> Close(CScriptStream& ScriptStream)
{
	if (ScriptStream.GetStream() == nullptr)
		return Fail("stream already closed");
	ScriptStream.Close();
	return {};
}

// Reads exactly iCount bytes into Buffer. The buffer grows only as the bytes arrive, so a count
// far beyond what the stream holds costs no more memory than the stream has.
bool ReadExactly(Stream* pStream, size_t iCount, std::vector<uint8_t>& Buffer)
{
	constexpr size_t FirstChunk = 64 * 1024;
	size_t iRead = 0;
	while (iRead < iCount)
	{
		size_t iChunk = std::min(iCount - iRead, std::max(iRead, FirstChunk));
		Buffer.resize(iRead + iChunk);
		size_t iGot = pStream->Read(Buffer.data() + iRead, iChunk);
		iRead += iGot;
		if (iGot != iChunk)
			return false;
	}
	return true;
}

bool FunctionStreamReadBytes(CNativeState* pState, int, void* pUser)
{
	Stream* pStream = GetOpenStream(pState, pUser);
	int iCount;
	if (pStream == nullptr || !pState->CheckNumber(0, iCount))
		return false;
	if (iCount < 0)
		return pState->Error("unable to read");
	uint8_t rgSmall[256];
	if (static_cast<size_t>(iCount) <= sizeof(rgSmall))
	{
		if (!CBinaryReader(pStream).Read(rgSmall, static_cast<size_t>(iCount)))
			return pState->Error("unable to read");
		pState->ReturnBytes(rgSmall, static_cast<size_t>(iCount));
		return true;
	}
	std::vector<uint8_t> Buffer;
	if (!ReadExactly(pStream, static_cast<size_t>(iCount), Buffer))
		return pState->Error("unable to read");
	pState->ReturnBytes(Buffer.data(), Buffer.size());
	return true;
}

// Hand-written: the text is handed over as read, without a copy.
bool FunctionStreamReadString(CNativeState* pState, int, void* pUser)
{
	Stream* pStream = GetOpenStream(pState, pUser);
	if (pStream == nullptr)
		return false;
	size_t iLength;
	char* szText = CBinaryReader(pStream).ReadString(&iLength);
	if (szText == nullptr)
		return pState->Error("unable to read string");
	pState->ReturnString(szText, iLength);
	_GFree(szText);
	return true;
}

// The next text line of the reader, or null at the end of the text: the readLine functions are
// hand-written, as the binding has no text-or-null result.
void ReturnLine(CNativeState* pState, CTextReader* pReader)
{
	char szLine[LineBufferSize];
	size_t iLength;
	if (pReader->ReadLine(szLine, sizeof(szLine), &iLength))
		pState->ReturnString(szLine, iLength);
	else
		pState->ReturnNull();
}

bool FunctionStreamReadLine(CNativeState* pState, int, void* pUser)
{
	CScriptStream* pScriptStream = GetThisScriptStream(pState, pUser, "stream closed");
	if (pScriptStream == nullptr)
		return false;
	ReturnLine(pState, pScriptStream->GetTextReader());
	return true;
}

bool FunctionStreamWriteBytes(CNativeState* pState, int, void* pUser)
{
	Stream* pStream = GetOpenStream(pState, pUser);
	if (pStream == nullptr)
		return false;
	CArgument* pArgument = pState->GetArgument(0);
	if (pArgument == nullptr || pArgument->GetType() != ARGUMENT_BYTES)
		return pState->Error("Expected %s for argument %d", "bytes", 1);
	auto* pBytes = static_cast<CArgumentBytes*>(pArgument);
	if (!CBinaryWriter(pStream).Write(pBytes->GetData(), pBytes->GetLength()))
		return pState->Error("unable to write bytes");
	return true;
}

bool FunctionStreamWriteString(CNativeState* pState, int, void* pUser)
{
	Stream* pStream = GetOpenStream(pState, pUser);
	size_t iLength;
	const char* szText = pStream != nullptr ? pState->CheckString(0, &iLength) : nullptr;
	if (szText == nullptr)
		return false;
	if (!CBinaryWriter(pStream).WriteString(szText, iLength))
		return pState->Error("unable to write string");
	return true;
}

// Little-endian reads of exactly the width. Up to 32 bits the script gets a 32-bit integer (so
// a large UInt32 comes back negative), 64-bit reads give 64-bit integers.
template <typename T>
using tReadResult =
    std::conditional_t<std::is_floating_point_v<T>, T, std::conditional_t<sizeof(T) == 8, long, int32_t>>;

template <typename T> Result<tReadResult<T>> Read(CScriptStream& ScriptStream)
{
	Stream* pStream = ScriptStream.GetStream();
	if (pStream == nullptr)
		return Fail("stream closed");
	T Value;
	if (!CBinaryReader(pStream).ReadValues(&Value, 1))
		return Fail("unable to read");
	return static_cast<tReadResult<T>>(Value);
}

// Little-endian writes of exactly the width; integers are truncated to it (writeUInt8(300)
// writes 44).
template <typename T> bool FunctionStreamWrite(CNativeState* pState, int, void* pUser)
{
	Stream* pStream = GetOpenStream(pState, pUser);
	if (pStream == nullptr)
		return false;
	CArgument* pArgument = pState->GetArgument(0);
	if (pArgument == nullptr || !pArgument->IsNumber())
		return pState->Error("Expected %s for argument %d", "integer", 1);
	T Value;
	if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, uint64_t>)
		Value = pArgument->GetNumber<T>();
	else
		Value = static_cast<T>(pArgument->GetNumber<int64_t>());
	if (!CBinaryWriter(pStream).WriteValues(&Value, 1))
		return pState->Error("unable to write");
	return true;
}

// The TextReader 'this' (pUser is the class) while it is open, or null after failing the call.
CTextReader* GetThisTextReader(CNativeState* pState, void* pUser)
{
	CBaseObject* pObject;
	if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pObject))
		return nullptr;
	CTextReader* pReader = static_cast<CScriptTextReader*>(pObject)->GetTextReader();
	if (pReader == nullptr)
		pState->Error("TextReader is closed");
	return pReader;
}

// Hand-written: a constructor.
bool FunctionTextReaderConstruct(CNativeState* pState, int, void* pUser)
{
	Stream* pStream = pState->CheckStream(0);
	if (pStream == nullptr)
		return false;
	auto* pReader = new CScriptTextReader(static_cast<ReflectedClass*>(pUser), pStream);
	pState->ReturnObject(pReader);
	pReader->Release();
	return true;
}

Result<void> CloseReader(CScriptTextReader& Reader)
{
	if (Reader.GetTextReader() == nullptr)
		return Fail("TextReader is closed");
	Reader.Close();
	return {};
}

// Hand-written: a text or null.
bool FunctionTextReaderLoadText(CNativeState* pState, int, void* pUser)
{
	CTextReader* pReader = GetThisTextReader(pState, pUser);
	if (pReader == nullptr)
		return false;
	size_t iLength;
	const char* szText = pReader->LoadText(iLength);
	if (szText != nullptr)
		pState->ReturnString(szText, iLength);
	else
		pState->ReturnNull();
	return true;
}

bool FunctionTextReaderReadLine(CNativeState* pState, int, void* pUser)
{
	CTextReader* pReader = GetThisTextReader(pState, pUser);
	if (pReader == nullptr)
		return false;
	ReturnLine(pState, pReader);
	return true;
}

// Hand-written: a number or null.
bool FunctionTextReaderReadCharacter(CNativeState* pState, int, void* pUser)
{
	CTextReader* pReader = GetThisTextReader(pState, pUser);
	if (pReader == nullptr)
		return false;
	char32_t cCharacter;
	if (pReader->ReadCharacter(cCharacter))
		pState->ReturnNumber(static_cast<int>(cCharacter));
	else
		pState->ReturnNull();
	return true;
}

} // namespace

void RegisterScriptStreamNatives(ReflectedNamespace* pNamespace)
{
	ReflectedClass* pStream = pNamespace->NewClass("Stream");
	// Documented as the 64-bit values they are.
	BindProperty<&GetLength>(pStream, "length")->m_iType = ARGUMENT_LONGINTEGER;
	BindProperty<&GetPosition>(pStream, "position")->m_iType = ARGUMENT_LONGINTEGER;
	BindMethod<&Close>(pStream, "close");
	pStream->RegisterFunction("readBytes", "ti", FunctionStreamReadBytes, pStream);
	pStream->RegisterFunction("readString", "t", FunctionStreamReadString, pStream);
	pStream->RegisterFunction("readLine", "t", FunctionStreamReadLine, pStream, true);
	pStream->RegisterFunction("writeBytes", "ts", FunctionStreamWriteBytes, pStream);
	pStream->RegisterFunction("writeString", "ts", FunctionStreamWriteString, pStream);
	BindMethod<&Read<int8_t>>(pStream, "readInt8");
	BindMethod<&Read<uint8_t>>(pStream, "readUInt8");
	BindMethod<&Read<int16_t>>(pStream, "readInt16");
	BindMethod<&Read<uint16_t>>(pStream, "readUInt16");
	BindMethod<&Read<int32_t>>(pStream, "readInt32");
	BindMethod<&Read<uint32_t>>(pStream, "readUInt32");
	BindMethod<&Read<int64_t>>(pStream, "readInt64");
	BindMethod<&Read<uint64_t>>(pStream, "readUInt64");
	BindMethod<&Read<float>>(pStream, "readFloat");
	BindMethod<&Read<double>>(pStream, "readDouble");
	pStream->RegisterFunction("writeInt8", "ti", FunctionStreamWrite<int8_t>, pStream);
	pStream->RegisterFunction("writeUInt8", "ti", FunctionStreamWrite<uint8_t>, pStream);
	pStream->RegisterFunction("writeInt16", "ti", FunctionStreamWrite<int16_t>, pStream);
	pStream->RegisterFunction("writeUInt16", "ti", FunctionStreamWrite<uint16_t>, pStream);
	pStream->RegisterFunction("writeInt32", "ti", FunctionStreamWrite<int32_t>, pStream);
	pStream->RegisterFunction("writeUInt32", "ti", FunctionStreamWrite<uint32_t>, pStream);
	pStream->RegisterFunction("writeInt64", "ti", FunctionStreamWrite<int64_t>, pStream);
	pStream->RegisterFunction("writeUInt64", "ti", FunctionStreamWrite<uint64_t>, pStream);
	pStream->RegisterFunction("writeFloat", "tf", FunctionStreamWrite<float>, pStream);
	pStream->RegisterFunction("writeDouble", "tf", FunctionStreamWrite<double>, pStream);

	ReflectedClass* pTextReader = pNamespace->NewClass("TextReader");
	pTextReader->RegisterConstructor("tx", FunctionTextReaderConstruct, pTextReader);
	BindMethod<&CloseReader>(pTextReader, "close");
	pTextReader->RegisterFunction("loadText", "t", FunctionTextReaderLoadText, pTextReader);
	pTextReader->RegisterFunction("readLine", "t", FunctionTextReaderReadLine, pTextReader);
	pTextReader->RegisterFunction("readCharacter", "t", FunctionTextReaderReadCharacter, pTextReader);
}

} // namespace Talvex3D
