#include <Scripting/CommandHandlers.h>

#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D
{

namespace
{

CCommandHandlers* Registry(void* pUser)
{
	return static_cast<CCommandHandlers*>(pUser);
}

// Adding and removing go by the calling resource, which the binding does not give: hand-written.

// addCommandHandler(name, function, replace = false): a command owned by the calling resource.
// An existing command is replaced only when asked and only when the caller owns it.
bool FunctionAddCommandHandler(CNativeState* pState, int iArgumentCount, void* pUser)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	CFunction* pFunction = pState->CheckFunction(1);
	if (pFunction == nullptr)
		return false;
	bool bReplace = false;
	if (iArgumentCount > 2 && !pState->CheckBoolean(2, bReplace))
		return false;

	if (!pState->CheckCallerRunning())
		return false;
	CCommandHandlers* pCommandHandlers = Registry(pUser);
	if (CCommandHandler* pExisting = pCommandHandlers->GetCommandHandler(szName))
	{
		// Built-ins have no resource and are never replaced.
		if (!bReplace || pExisting->GetResource() == nullptr || pExisting->GetResource() != pState->m_pResource)
		{
			pState->ReturnBoolean(false);
			return true;
		}
		pCommandHandlers->RemoveCommandHandler(pExisting);
	}
	CScriptCommandHandler* pHandler = new CScriptCommandHandler(pFunction);
	pHandler->SetResource(pState->m_pResource);
	bool bAdded = pCommandHandlers->AddCommandHandler(pHandler, szName);
	if (!bAdded)
		delete pHandler;
	pState->ReturnBoolean(bAdded);
	return true;
}

// removeCommandHandler(name): only the owner (or a call without a resource) may remove it.
bool FunctionRemoveCommandHandler(CNativeState* pState, int, void* pUser)
{
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return false;
	CCommandHandlers* pCommandHandlers = Registry(pUser);
	CCommandHandler* pHandler = pCommandHandlers->GetCommandHandler(szName);
	bool bRemoved = false;
	if (pHandler != nullptr && (pState->m_pResource == nullptr || pHandler->GetResource() == pState->m_pResource))
		bRemoved = pCommandHandlers->RemoveCommandHandler(pHandler);
	pState->ReturnBoolean(bRemoved);
	return true;
}

bool HasCommandHandler(const CCommandHandlers& Commands, const char* szName)
{
	return Commands.GetCommandHandler(szName) != nullptr;
}

// consoleCommand(line): a line run as if typed, but not from the console, so built-ins refuse it.
bool RunLine(CCommandHandlers& Commands, const char* szLine)
{
	return Commands.ConsoleCommand(szLine, nullptr, false);
}

} // namespace

void CCommandHandlers::RegisterFunctions(ReflectedNamespace* pNamespace)
{
	pNamespace->RegisterFunction("addCommandHandler", "sc|b", FunctionAddCommandHandler, this);
	pNamespace->RegisterFunction("removeCommandHandler", "s", FunctionRemoveCommandHandler, this);
	BindMethod<&HasCommandHandler>(pNamespace, "hasCommandHandler", this);
	BindMethod<&RunLine>(pNamespace, "consoleCommand", this);
}

} // namespace Talvex3D
