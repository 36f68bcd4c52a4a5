#pragma once

#include <Network/AnswerLimits.h>
#include <Network/DownloadProgress.h>
#include <Network/UnfinishedRequests.h>

#include <Engine/Clock.h>

#include <string>
#include <vector>

struct mg_connection;
struct mg_context;

namespace Talvex3D
{

// Serves the client files of started resources (the document root "htdocs") over HTTP, on
// civetweb's own threads, and answers the probe path "/sig" so that a client or a listing
// service can tell that the port belongs to this server. Only files are served: no directory
// listings, no CGI, no server-side includes, nothing outside the root.
class CHttpServer
{
  public:
	// The path (any letter case) answered with PROBE_BODY.
	static constexpr const char* PROBE_PATH = "/sig";
	static constexpr const char* PROBE_BODY = "TRMP";
	// Files being written carry this ending until they are complete; they are never served.
	static constexpr const char* PARTIAL_SUFFIX = ".part";
	static constexpr int HEADER_TIMEOUT_MS = 5000;
	// Each connection has one worker thread until its request ends; waiting ones are capped per
	// address (CUnfinishedRequests), far below this.
	static constexpr int WORKER_THREADS = 50;

	// Clock: what the idle-connection rules, the slow-reader window and the download progress read.
	explicit CHttpServer(const CClock& Clock = CClock::System())
	    : m_Unfinished(Clock), m_Downloads(Clock), m_Answers(Clock)
	{
	}
	~CHttpServer();
	CHttpServer(const CHttpServer&) = delete;
	CHttpServer& operator=(const CHttpServer&) = delete;

	// Listens on the address (empty: every interface) and port, serving szDocumentRoot (made when
	// missing). False, with civetweb's reason logged, when the port cannot be bound or a server
	// already runs.
	bool StartServer(const char* szAddress, unsigned short usPort, const char* szDocumentRoot);
	// Harmless when not running.
	void StopServer();
	bool IsRunning() const
	{
		return m_pContext != nullptr;
	}
	// Which addresses are fetching files.
	const CDownloadProgress& GetDownloads() const
	{
		return m_Downloads;
	}

	// civetweb's "listening_ports" text: "address:port", or the port alone for every interface.
	static std::string ListenText(const char* szAddress, unsigned short usPort);
	// The options that serve szDocumentRoot as files only (null: serve no files), appended to
	// Options as civetweb name/value pairs.
	static void AddServingOptions(std::vector<const char*>& Options, const char* szDocumentRoot);
	// Calls mg_init_library once for the process.
	static void InitLibrary();

	// civetweb's begin_request hook: answers the probe and every GET or HEAD for a file (the
	// status it sent; 503 when Limits refuse the answer); 0 lets civetweb upgrade a websocket, or
	// refuse when no root is served. pDownloads, when given, is told of each file answer to the
	// client's address.
	static int HTTPHandler(mg_connection* pConnection, CAnswerLimits& Limits, CDownloadProgress* pDownloads = nullptr);
	// The file that the decoded request path names below szRoot, as its real path: 200, or 404
	// for a missing, unsafe or partial name or one whose real path lies outside the real root, 403
	// for a directory.
	static int ResolveFile(const char* szRoot, const char* szPath, std::string& strFile);
	// civetweb's own messages go to the server log.
	static int LogMessage(const mg_connection* pConnection, const char* szMessage);

  private:
	// civetweb's callbacks on this server's connections: they keep m_Unfinished.
	static int OnRequest(mg_connection* pConnection);
	static void OnClose(const mg_connection* pConnection);
	static CHttpServer* ServerOf(const mg_connection* pConnection);

	mg_context* m_pContext = nullptr;
	CUnfinishedRequests m_Unfinished;
	CDownloadProgress m_Downloads;
	CAnswerLimits m_Answers;
};

} // namespace Talvex3D
