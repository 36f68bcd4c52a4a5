#include <Scripting/Event.h>
#include <Scripting/EventHandler.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Scripting.h>

namespace Talvex3D::EventHandlers
{

CEventHandler::CEventHandler(CResource* pResource, CBaseObject* pSource)
    : m_pResource(pResource), m_pSource(pSource), m_bBound(pSource != nullptr)
{
}

CScriptEventHandler::CScriptEventHandler(CResource* pResource, CBaseObject* pSource, CFunction* pFunction)
    : CEventHandler(pResource, pSource), m_pFunction(pFunction)
{
}

CScriptEventHandler::~CScriptEventHandler() = default;

void CScriptEventHandler::Execute(CEvent* pEvent, const char* szName, const CArgumentArray& Arguments)
{
	(void)szName;
	// The handler shares the trigger's values rather than copying them for every handler.
	CArgumentArray CallArguments(Arguments.GetCount() + 1);
	CallArguments.AddObject(pEvent);
	for (CArgument* pArgument : Arguments)
	{
		pArgument->AddRef();
		CallArguments.Push(pArgument);
	}
	// A script error is reported by the binding; the walk goes on either way.
	m_pFunction->Call(CallArguments, nullptr);
}

} // namespace Talvex3D::EventHandlers
