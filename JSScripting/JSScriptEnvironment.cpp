/*
 * Gives each environment a global in its own compartment and zone, with console functions,
 * collectGarbage, the handler defines and the engine's namespace. Initialise makes the global,
 * stores the environment as the compartment's private pointer with a reference, defines the
 * globals inside that realm and only then fires the new-global hook. DoFile reads a stream and
 * evaluates it in the global's realm between EnterEnvironment and LeaveEnvironment, reporting a
 * pending exception through HandleError. Destroy marks the environment stopped, drops the global's
 * root and releases its own reference, leaving the compartment's.
 */
#include <JSScripting/JSScriptEnvironment.h>

#include <Engine/Context.h>
#include <Engine/DefineHandlers.h>
#include <Engine/TextReader.h>
#include <JSScripting/JSScripting.h>
#include <JSScripting/JSUtil.h>

#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Realm.h>
#include <js/SourceText.h>

namespace Talvex3D
{

namespace
{

bool ConsoleLog(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues, eLogType eType)
{
	JS::CallArgs Arguments = JS::CallArgsFromVp(iArgumentCount, pValues);
	// Only the first argument is logged; further arguments are ignored.
	JS::UniqueChars szText = JSUtil::ToString(pContext, Arguments.get(0));
	if (szText == nullptr)
		return false;
	// The text goes as a "%s" argument, so a "%" in script output is not read as a format.
	Context::LogMessage(eType, "%s", szText.get());
	Arguments.rval().setUndefined();
	return true;
}

} // namespace

CJSScriptEnvironment::CJSScriptEnvironment(CJSScripting* pVM) : m_pVM(pVM)
{
}

CJSScriptEnvironment::~CJSScriptEnvironment() = default;

bool CJSScriptEnvironment::Initialise()
{
	JSContext* pContext = m_pVM->GetContext();
	JS::RealmOptions Options;
	// Each environment gets a new compartment and zone, so its objects reach others only through
	// wrappers.
	Options.creationOptions().setNewCompartmentAndZone();
	// The hook is held back until the globals are defined, so whatever it notifies sees a complete
	// global.
	JS::RootedObject Global(pContext, JS_NewGlobalObject(pContext, &CJSScripting::m_GlobalClass, nullptr,
	                                                     JS::DontFireOnNewGlobalHook, Options));
	if (Global == nullptr)
	{
		m_pVM->HandleError();
		return false;
	}
	// The compartment holds a reference until the collector destroys it.
	JS_SetCompartmentPrivate(js::GetObjectCompartment(Global), this);
	AddRef();
	m_Global.init(pContext, Global);

	JSAutoRealm Realm(pContext, Global);
	if (!DefineGlobals(Global))
	{
		m_pVM->HandleError();
		return false;
	}
	JS_FireOnNewGlobalObject(pContext, Global);
	return true;
}

bool CJSScriptEnvironment::DefineGlobals(JS::HandleObject Global)
{
	JSContext* pContext = m_pVM->GetContext();
	// Standard classes and Reflect.parse go into the current realm, which Initialise entered on
	// this global; "global" refers to the global itself.
	if (!JS_DefineProperty(pContext, Global, "global", Global, 0) || !CJSScripting::InitStandardClasses(pContext) ||
	    !JS_InitReflectParse(pContext, Global) ||
	    !JS_DefineFunction(pContext, Global, "collectGarbage", MethodCollectGarbage, 0, 0))
		return false;

	JS::RootedObject Console(pContext, JS_NewPlainObject(pContext));
	if (Console == nullptr || !JS_DefineFunction(pContext, Console, "assert", MethodConsoleAssert, 2, 0) ||
	    !JS_DefineFunction(pContext, Console, "log", MethodConsoleLog, 1, 0) ||
	    !JS_DefineFunction(pContext, Console, "info", MethodConsoleLog, 1, 0) ||
	    !JS_DefineFunction(pContext, Console, "warn", MethodConsoleWarn, 1, 0) ||
	    !JS_DefineFunction(pContext, Console, "error", MethodConsoleError, 1, 0) ||
	    !JS_DefineProperty(pContext, Global, "console", Console, 0))
		return false;

	if (CDefineHandlers* pDefines = m_pVM->m_pScripting->m_pDefineHandlers)
	{
		for (const tDefine& Define : pDefines->GetDefines())
		{
			// Unsigned defines become Numbers so values above INT32_MAX keep their value; others
			// are cast to int32, so 0xFFFFFFFF gives -1.
			JS::RootedValue Value(pContext, Define.m_eKind == DEFINE_UNSIGNED
			                                    ? JS::NumberValue(Define.m_uiValue)
			                                    : JS::Int32Value(static_cast<int32_t>(Define.m_uiValue)));
			if (!JS_DefineProperty(pContext, Global, Define.m_strName.c_str(), Value, JSPROP_READONLY))
				return false;
		}
	}
	// The engine's namespace comes last, after the defines.
	return m_pVM->DefineNamespace(&m_pVM->m_pScripting->m_Global, Global);
}

void CJSScriptEnvironment::Destroy()
{
	// The global goes with the compartment, which then releases the last reference.
	m_bStopped = true;
	// Dropping the root lets the collector take the global, and with it the compartment;
	// m_bStopped makes the job queue drop this environment's pending jobs.
	m_Global.reset();
	Release();
}

bool CJSScriptEnvironment::DoFile(Stream* pStream, const char* szName)
{
	JS::RootedValue Result(m_pVM->GetContext());
	// The completion value is discarded.
	return DoFile(pStream, szName, &Result);
}

bool CJSScriptEnvironment::DoFile(Stream* pStream, const char* szName, JS::MutableHandleValue Result)
{
	CTextReader Reader(pStream);
	size_t iLength = 0;
	const char* szText = Reader.LoadText(iLength);
	if (szText == nullptr)
	{
		Context::LogError("Unable to read the script %s", szName);
		return false;
	}
	// After Destroy the root is reset, so a stopped environment evaluates nothing, though the text
	// is still read.
	if (!m_Global.initialized())
		return false;

	JSContext* pContext = m_pVM->GetContext();
	JSAutoRealm Realm(pContext, m_Global);
	JS::CompileOptions Options(pContext);
	Options.setFileAndLine(szName, 1);

	// Natives called during evaluation find this environment as the current one through the
	// machine.
	m_pVM->EnterEnvironment(this);
	JS::SourceText<mozilla::Utf8Unit> Source;
	// The source is borrowed, so szText must stay valid through Evaluate; the reader holding it
	// lives until the function returns.
	bool bResult = Source.init(pContext, szText, iLength, JS::SourceOwnership::Borrowed) &&
	               JS::Evaluate(pContext, Options, Source, Result);
	// A failure with no exception pending, such as an uncatchable termination, is not reported.
	if (!bResult && JS_IsExceptionPending(pContext))
		m_pVM->HandleError();
	m_pVM->LeaveEnvironment();
	return bResult;
}

bool CJSScriptEnvironment::MethodCollectGarbage(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues)
{
	JS::CallArgs Arguments = JS::CallArgsFromVp(iArgumentCount, pValues);
	// A full, synchronous collection across all zones.
	JS_GC(pContext);
	Arguments.rval().setUndefined();
	return true;
}

bool CJSScriptEnvironment::MethodConsoleLog(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues)
{
	return ConsoleLog(pContext, iArgumentCount, pValues, LOGTYPE_INFO);
}

bool CJSScriptEnvironment::MethodConsoleWarn(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues)
{
	return ConsoleLog(pContext, iArgumentCount, pValues, LOGTYPE_WARN);
}

bool CJSScriptEnvironment::MethodConsoleError(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues)
{
	return ConsoleLog(pContext, iArgumentCount, pValues, LOGTYPE_ERROR);
}

bool CJSScriptEnvironment::MethodConsoleAssert(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues)
{
	JS::CallArgs Arguments = JS::CallArgsFromVp(iArgumentCount, pValues);
	bool bCondition = JS::ToBoolean(Arguments.get(0));
	// The message is converted even when the condition holds, so a failing conversion throws
	// either way.
	JS::UniqueChars szMessage = JSUtil::ToString(pContext, Arguments.get(1));
	if (szMessage == nullptr)
		return false;
	if (!bCondition)
		Context::LogError("%s", szMessage.get());
	Arguments.rval().setUndefined();
	return true;
}

} // namespace Talvex3D
