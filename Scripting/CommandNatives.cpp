#include <Scripting/CommandHandlers.h>

#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D
{

namespace
{

// addCommandHandler(name, function, replace = false): a command owned by the calling resource.
// An existing command is replaced only when asked and only when the caller owns it.
bool AddScriptCommand(CCommandHandlers& Commands, const char* szName, CFunction* pFunction, bool bReplace,
                      RunningCaller Resource)
{
	if (CCommandHandler* pExisting = Commands.GetCommandHandler(szName))
	{
		// Built-ins have no resource and are never replaced.
		if (!bReplace || pExisting->GetResource() == nullptr || pExisting->GetResource() != Resource)
			return false;
		Commands.RemoveCommandHandler(pExisting);
	}
	CScriptCommandHandler* pHandler = new CScriptCommandHandler(pFunction);
	pHandler->SetResource(Resource);
	bool bAdded = Commands.AddCommandHandler(pHandler, szName);
	if (!bAdded)
		delete pHandler;
	return bAdded;
}

// removeCommandHandler(name): only the owner (or a call without a resource) may remove it.
bool RemoveScriptCommand(CCommandHandlers& Commands, const char* szName, Caller Resource)
{
	CCommandHandler* pHandler = Commands.GetCommandHandler(szName);
	return pHandler != nullptr && (Resource == nullptr || pHandler->GetResource() == Resource) &&
	       Commands.RemoveCommandHandler(pHandler);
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
	BindMethod<&AddScriptCommand, Optional<false>>(pNamespace, "addCommandHandler", this);
	BindMethod<&RemoveScriptCommand>(pNamespace, "removeCommandHandler", this);
	BindMethod<&HasCommandHandler>(pNamespace, "hasCommandHandler", this);
	BindMethod<&RunLine>(pNamespace, "consoleCommand", this);
}

} // namespace Talvex3D
