#pragma once

#include <Engine/Scripting.h>
#include <SquirrelScripting/SquirrelReference.h>

#include <squirrel.h>

#include <cstdint>

namespace Talvex3D
{

class CSqScriptEnvironment;

// A Squirrel closure held by the engine (handlers, timers, exports). It runs in the environment
// that was current when it was taken, as long as that environment lives.
class CSqFunction : public CFunction
{
  public:
	// Holds the closure at idx of v.
	CSqFunction(CSqScriptEnvironment* pEnvironment, HSQUIRRELVM v, SQInteger idx);

	bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override;

	void PushClosure(HSQUIRRELVM v) const
	{
		m_Closure.Push(v);
	}
	const tSquirrelStrongReference& GetClosure() const
	{
		return m_Closure;
	}
	// True when the closure was taken in this environment.
	bool IsFrom(const CSqScriptEnvironment* pEnvironment) const;

  private:
	CSqScriptEnvironment* m_pEnvironment;
	uint64_t m_uiSerial;
	tSquirrelStrongReference m_Closure;
};

} // namespace Talvex3D
