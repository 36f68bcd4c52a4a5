#pragma once

#include <Server/Core/Service.h>

#include <Network/HttpServer.h>

#include <string>

namespace Talvex3D
{

class CBaseServer;

// The HTTP file server as one of the server's services: started with the server when
// `httpserver` is on, on the bind address and `httpport`, serving "htdocs" beside the executable.
class CHttpFileService : public CService
{
  public:
	explicit CHttpFileService(CBaseServer* pServer) : m_pServer(pServer)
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

  private:
	CBaseServer* m_pServer;
	CHttpServer m_Server;
};

} // namespace Talvex3D
