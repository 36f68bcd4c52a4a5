#pragma once

namespace Talvex3D
{

class CElementChunk;
class CResourceMgr;

// Loads the native modules that the configuration's "modules" element lists (each entry's "src"
// names the shared object without its ".so", relative to the folder "modules" beside the
// executable; nothing outside that folder is loaded) and hands them to the resource manager,
// which unloads them at its end. Failures are logged with the loader's reason and never stop the
// start.
void LoadNativeModules(const CElementChunk* pModules, CResourceMgr* pResourceMgr);

} // namespace Talvex3D
