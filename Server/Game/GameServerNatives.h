#pragma once

namespace Talvex3D
{

class CRovikServer;
class ReflectedNamespace;

// The game's members of the namespace "server": the settings that game modes read (the remote
// console, the HTTP server, sync, the listing, the stream distances of elements made from now on),
// cvars, and the server password.
void RegisterGameServerNatives(ReflectedNamespace* pNamespace, CRovikServer* pServer);

} // namespace Talvex3D
