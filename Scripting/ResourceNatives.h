#pragma once

namespace Talvex3D
{

class CResourceMgr;
class ReflectedClass;
class ReflectedNamespace;

// The resource and file functions of scripts and the class "Resource", in the namespace; returns
// the class, which every resource of the manager reports as its own.
ReflectedClass* RegisterResourceNatives(CResourceMgr* pManager, ReflectedNamespace* pNamespace);

} // namespace Talvex3D
