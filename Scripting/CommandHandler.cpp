#include <Scripting/CommandHandler.h>
#include <Scripting/CommandHandlers.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Logger.h>
#include <Engine/Scripting.h>

namespace Talvex3D
{

CScriptCommandHandler::CScriptCommandHandler(CFunction* pFunction) : m_pFunction(pFunction)
{
	m_bConsoleOnly = false;
}

CScriptCommandHandler::~CScriptCommandHandler() = default;

void CScriptCommandHandler::Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient)
{
	CArgumentArray Arguments(3);
	Arguments.AddString(szCommand);
	if (szParameters != nullptr && szParameters[0] != '\0')
		Arguments.AddString(szParameters);
	else
		Arguments.AddNull();
	if (GetCommandHandlers() != nullptr && GetCommandHandlers()->GetPassClient())
		Arguments.AddObject(pClient);
	// The function may remove or replace this very handler: keep what the call needs, and touch
	// nothing of this object after it.
	Strong<CFunction> pFunction = m_pFunction;
	pFunction->Call(Arguments, nullptr);
}

void CUnhandledCommandHandler::Execute(const char* szCommand, const char*, CBaseObject*)
{
	if (GetCommandHandlers() == nullptr)
		return;
	GetCommandHandlers()->GetLogger()->LogFormatted(
	    LOGTYPE_ERROR, "'%s' is not recognized as an internal or external command, operable program or batch file.",
	    szCommand);
}

} // namespace Talvex3D
