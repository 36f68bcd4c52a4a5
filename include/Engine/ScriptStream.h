#pragma once

#include <Engine/BaseObject.h>

namespace Talvex3D
{

class Stream;
class ReflectedClass;

// A script's handle on an engine stream (an instance of the script class "Stream"). It holds a
// reference to the stream until it is closed.
class CScriptStream : public CBaseObject
{
  public:
	CScriptStream(ReflectedClass* pClass, Stream* pStream);
	~CScriptStream() override;

	// The stream, or null once closed.
	Stream* GetStream() const
	{
		return m_pStream;
	}
	void Close();

  private:
	Stream* m_pStream;
};

} // namespace Talvex3D
