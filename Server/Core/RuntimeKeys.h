#pragma once

namespace Talvex3D
{

class CConfig;
class CServerIdentity;
class CServerSettings;

// The runtime keys of the engine's configuration registry. Those that are server.xml keys too go
// through the settings table and keep that key's limits and messages; the password, rules and
// rcon password go to the identity.
void RegisterRuntimeKeys(CConfig& Config, CServerSettings& Settings, CServerIdentity& Identity);

} // namespace Talvex3D
