#include <Multiplayer/NetworkHandlers.h>

#include <Engine/NativeBinding.h>
#include <Engine/Reflection.h>

#include <string_view>

namespace Talvex3D
{

namespace
{

// addNetworkHandler(name, function): the function receives the events of that name from clients.
bool AddNetworkHandler(CNetworkHandlers& Handlers, std::string_view strName, CFunction* pFunction,
                       RunningCaller Resource)
{
	Handlers.AddHandler(
	    new CScriptNetworkHandler(Resource, CNetworkHandlers::GetNameHash(strName.data(), strName.size()), pFunction));
	return true;
}

// removeNetworkHandler(name): the calling resource's handlers of that name.
bool RemoveNetworkHandler(CNetworkHandlers& Handlers, std::string_view strName, Caller Resource)
{
	return Handlers.RemoveHandlers(strName.data(), strName.size(), Resource) != 0;
}

} // namespace

void CNetworkHandlers::RegisterFunctions(ReflectedNamespace* pNamespace)
{
	BindMethod<&AddNetworkHandler>(pNamespace, "addNetworkHandler", this);
	BindMethod<&RemoveNetworkHandler>(pNamespace, "removeNetworkHandler", this);
}

} // namespace Talvex3D
