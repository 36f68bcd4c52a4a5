#pragma once

namespace Talvex3D
{

class CConfig;
class CServerIdentity;
class CServerSettings;

// The runtime keys of the engine's configuration registry. Those that are server.xml keys too are
// named in their row of the settings table and keep that key's limits and messages; the password,
// rules and rcon password go to the identity, map_name to the settings.
void RegisterRuntimeKeys(CConfig& Config, CServerSettings& Settings, CServerIdentity& Identity);

} // namespace Talvex3D
