#pragma once

namespace Talvex3D
{

class CDefineHandlers;
class CNetObjectMgr;
class ReflectedClass;
class ReflectedNamespace;

// The script classes of the element and client API. The bindings wrap an object by its reflected
// class: whoever makes a client (CNetMachine) gives it m_pClientClass, and the element classes of
// the game derive their classes from m_pElementClass.
struct tElementScriptClasses
{
	ReflectedClass* m_pClientClass = nullptr;
	ReflectedClass* m_pElementClass = nullptr;
	ReflectedClass* m_pNetObjectFlagsClass = nullptr;
};

// Registers the element and client API in the namespace (the registry's global one): the global
// properties and functions, then the classes Client, Element and NetObjectFlags. Every native
// works on pManager. Defines INVALID_NETWORK_ID and INVALID_CLIENT_ID when pDefines is given.
tElementScriptClasses RegisterElementFunctions(ReflectedNamespace* pNamespace, CNetObjectMgr* pManager,
                                               CDefineHandlers* pDefines);

} // namespace Talvex3D
