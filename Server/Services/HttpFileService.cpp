/*
 * Starts the HTTP file server, when the settings enable it, on the bind address and HTTP port, and
 * stops it; it serves "htdocs" under the file system's resolved base.
 */
#include <Server/Core/BaseServer.h>
#include <Server/Services/HttpFileService.h>

#include <Engine/Context.h>
#include <Engine/FileSystem.h>

namespace Talvex3D
{

std::string CHttpFileService::GetDocumentRoot()
{
	std::string strRoot;
	CFileSystem* pFileSystem = g_pContext != nullptr ? g_pContext->GetFileSystem() : nullptr;
	// With no context, no file system or a base that cannot be resolved, the root falls back to
	// the working directory and becomes "./htdocs".
	if (pFileSystem == nullptr || !pFileSystem->ResolvePath("", strRoot))
		strRoot = "./";
	return strRoot + "htdocs";
}

bool CHttpFileService::Start()
{
	// Being switched off is not a failure, so start-up goes on.
	if (!m_pServer->GetSettings().m_bHTTPServerEnabled)
		return true;
	if (!m_Server.StartServer(m_pServer->GetSettings().m_strBindIP.c_str(), m_pServer->GetSettings().m_usHTTPPort,
	                          GetDocumentRoot().c_str()))
	{
		Context::LogError("Failed to start the HTTP server!");
		return false;
	}
	return true;
}

void CHttpFileService::Stop()
{
	m_Server.StopServer();
}

} // namespace Talvex3D
