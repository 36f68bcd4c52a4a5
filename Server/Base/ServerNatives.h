#pragma once

namespace Talvex3D
{

class CBaseServer;

// The server's script API: messages, HTTP requests, network events and namespace "server".
void RegisterServerNatives(CBaseServer& Server);

} // namespace Talvex3D
