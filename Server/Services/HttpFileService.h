#pragma once

#include <Server/Core/Service.h>

#include <Network/HttpServer.h>

#include <string>

namespace Talvex3D
{

class CServerSettings;

// The HTTP file server as one of the server's services: started with the server when
// `httpserver` is on, on the bind address and `httpport`, serving "htdocs" beside the executable.
class CHttpFileService : public CService
{
  public:
	// Clock: what the file server's idle-connection rules and download progress read.
	CHttpFileService(const CServerSettings& Settings, const CClock& Clock) : m_Settings(Settings), m_Server(Clock)
	{
	}

	const char* GetName() const override
	{
		return "http server";
	}
	bool Start() override;
	void Stop() override;

	// "htdocs" beside the executable (where resources copy their client files).
	static std::string GetDocumentRoot();
	// Which addresses are fetching client files (none while the server is off).
	const CDownloadProgress& GetDownloads() const
	{
		return m_Server.GetDownloads();
	}

  private:
	const CServerSettings& m_Settings;
	CHttpServer m_Server;
};

} // namespace Talvex3D
