// Reads arbitrary bytes as a resource's meta.xml, in a folder that holds a few scripts, maps and
// files, then writes the client-info record of what was loaded.
#include <Scripting/Resource.h>
#include <Scripting/ResourceMgr.h>

#include <Engine/Context.h>
#include <Engine/FileSystem.h>
#include <Engine/MountedPath.h>
#include <Engine/UnlimitedStream.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Talvex3D;

namespace
{

// The teardown runs in this order: the resource goes before the manager that made it, the manager
// goes before the context it was given, and then the temporary folder is removed.
struct tSetup
{
	~tSetup()
	{
		m_pResource = nullptr;
		m_pManager.reset();
		m_pContext.reset();
		std::filesystem::remove_all(m_Root);
	}

	std::filesystem::path m_Root;
	std::unique_ptr<Context> m_pContext;
	std::unique_ptr<CResourceMgr> m_pManager;
	Strong<CResource> m_pResource;
};

void WriteFile(const std::filesystem::path& Path, const std::string& strContent)
{
	std::filesystem::create_directories(Path.parent_path());
	std::ofstream(Path, std::ios::binary) << strContent;
}

tSetup& Setup()
{
	static tSetup s_Setup;
	// A null manager means this is the first call, so the folder and the objects are built only
	// once per process.
	if (s_Setup.m_pManager == nullptr)
	{
		// The process id keeps each fuzzing process in its own folder.
		s_Setup.m_Root = std::filesystem::temp_directory_path() / ("talvex-fuzz-meta-" + std::to_string(getpid()));
		const std::filesystem::path Folder = s_Setup.m_Root / "resources" / "r";
		WriteFile(Folder / "main.lua", "print('hi')");
		WriteFile(Folder / "map.xml", "<map><object model=\"1\" /></map>");
		WriteFile(Folder / "data" / "file.txt", "123456789");
		s_Setup.m_pContext = std::make_unique<Context>();
		auto pFileSystem = std::make_unique<CFileSystem>();
		pFileSystem->Mount(new CMountedPath(s_Setup.m_Root.c_str()));
		s_Setup.m_pContext->SetFileSystem(std::move(pFileSystem));
		s_Setup.m_pManager = std::make_unique<CResourceMgr>(s_Setup.m_pContext.get());
		// Adopt takes over the reference that NewResource returns.
		s_Setup.m_pResource = Strong<CResource>::Adopt(s_Setup.m_pManager->NewResource("r"));
		// The path is inside the mounted root, so it names the folder written above.
		s_Setup.m_pResource->SetFolderPath("/resources/r");
	}
	return s_Setup;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
	tSetup& Setup = ::Setup();
	// meta.xml is rewritten for each input with its exact bytes, embedded NULs included.
	WriteFile(Setup.m_Root / "resources" / "r" / "meta.xml", std::string(reinterpret_cast<const char*>(pData), uSize));
	if (!Setup.m_pResource->LoadMeta(true))
		return 0;
	for (const tClientFile& File : Setup.m_pResource->GetClientFiles())
	{
		// A loaded client file must carry a hash of exactly 64 characters and a name of at most
		// 255.
		if (strlen(File.m_szHash) != 64 || strlen(File.m_szName) > 255)
			std::abort();
	}
	Strong<CUnlimitedStream> pRecord = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
	// Once meta.xml has loaded, writing its client-info record must not fail.
	if (!Setup.m_pResource->WriteClientInfo(pRecord))
		std::abort();
	return 0;
}
