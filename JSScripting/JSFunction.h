#pragma once

#include <Engine/Scripting.h>
#include <Engine/TalvexReference.h>

#include <jsapi.h>

namespace Talvex3D
{

class CJSScriptEnvironment;

// A JavaScript function held by the engine (an event handler, a timer, an export).
class CJSFunction : public CFunction
{
  public:
	CJSFunction(CJSScriptEnvironment* pEnvironment, JSObject* pFunction);

	// Calls the function in its own realm with 'this' undefined; a script error is reported and
	// gives false.
	bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override;

	JSObject* GetFunction() const
	{
		return m_Function.get();
	}

  private:
	Strong<CJSScriptEnvironment> m_pEnvironment;
	JS::PersistentRootedObject m_Function;
};

} // namespace Talvex3D
