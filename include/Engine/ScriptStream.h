#pragma once

#include <Engine/BaseObject.h>
#include <Engine/ScriptClassName.h>
#include <Engine/TalvexReference.h>
#include <Engine/TextReader.h>

#include <memory>

namespace Talvex3D
{

class Stream;
class ReflectedClass;
class ReflectedNamespace;

// A script's handle on an engine stream (an instance of the script class "Stream"). It holds a
// reference to the stream until it is closed.
class CScriptStream : public CBaseObject
{
  public:
	CScriptStream(ReflectedClass* pClass, Stream* pStream);

	// The stream, or null once closed.
	Stream* GetStream() const
	{
		return m_pStream;
	}
	// The text reader over the stream, made on first use (it decodes from the stream's position
	// then); null once closed.
	CTextReader* GetTextReader();
	// Drops the text reader and the stream.
	void Close();

  private:
	Strong<Stream> m_pStream;
	std::unique_ptr<CTextReader> m_pTextReader;
};

// An instance of the script class "TextReader": a text reader until it is closed.
class CScriptTextReader : public CBaseObject
{
  public:
	CScriptTextReader(ReflectedClass* pClass, Stream* pStream);

	// The reader, or null once closed.
	CTextReader* GetTextReader() const
	{
		return m_pTextReader.get();
	}
	void Close()
	{
		m_pTextReader.reset();
	}

  private:
	std::unique_ptr<CTextReader> m_pTextReader;
};

template <> inline constexpr const char* ScriptClassName<CScriptStream> = "Stream";
template <> inline constexpr const char* ScriptClassName<CScriptTextReader> = "TextReader";

// Registers the script classes "Stream" (no script constructor; Stream instances come from the
// file functions) and "TextReader" in the namespace, normally the registry's global one.
void RegisterScriptStreamNatives(ReflectedNamespace* pNamespace);

} // namespace Talvex3D
