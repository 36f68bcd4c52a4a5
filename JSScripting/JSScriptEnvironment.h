#pragma once

#include <Engine/BaseObject.h>
#include <Engine/Scripting.h>

#include <jsapi.h>

namespace Talvex3D
{

class CJSScripting;
class Stream;

// The sandbox of one resource: a global object of its own in a compartment of its own. The
// compartment keeps one reference to the environment, so the environment lives until the
// collector has destroyed the compartment, even after Destroy.
class CJSScriptEnvironment : public CBaseObject, public CScriptEnvironment
{
  public:
	explicit CJSScriptEnvironment(CJSScripting* pVM);
	~CJSScriptEnvironment() override;

	// Makes the global with the standard classes, the console, the constants and the script API.
	// False (the error reported) on failure.
	bool Initialise();

	// Drops the global and the creator's reference.
	void Destroy() override;
	bool DoFile(Stream* pStream, const char* szName) override;
	// Leaves the script's completion value in Result.
	bool DoFile(Stream* pStream, const char* szName, JS::MutableHandleValue Result);

	CJSScripting* GetVM() const
	{
		return m_pVM;
	}
	// Null once destroyed.
	JSObject* GetGlobal() const
	{
		return m_Global.initialized() ? m_Global.get() : nullptr;
	}

	// Natives of the global object.
	static bool MethodCollectGarbage(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues);
	static bool MethodConsoleLog(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues);
	static bool MethodConsoleWarn(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues);
	static bool MethodConsoleError(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues);
	static bool MethodConsoleAssert(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues);

  private:
	bool DefineGlobals(JS::HandleObject Global);

	CJSScripting* m_pVM;
	JS::PersistentRootedObject m_Global;
};

} // namespace Talvex3D
