#pragma once

namespace Talvex3D
{

class CElementChunk;
class CResourceMgr;

// Loads the native modules that the configuration's "modules" element lists (each entry's "src"
// names the shared object without its ".so") and hands them to the resource manager, which
// unloads them at its end. Failures are logged and never stop the start.
void LoadNativeModules(const CElementChunk* pModules, CResourceMgr* pResourceMgr);

} // namespace Talvex3D
