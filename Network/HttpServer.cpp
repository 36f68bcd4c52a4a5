#include <Network/HttpServer.h>

#include <Engine/Context.h>
#include <Engine/OS.h>

#include <civetweb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Talvex3D
{

namespace
{

// A path is served only when no segment can climb out of the root, whatever the encoding
// (civetweb hands us the decoded path) and whatever separator the file system might honour.
bool IsSafePath(const char* szPath)
{
	if (szPath == nullptr || szPath[0] != '/')
		return false;
	for (const char* p = szPath; *p != '\0'; p++)
	{
		if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20)
			return false;
		if (p[0] == '/' && p[1] == '.' && p[2] == '.' && (p[3] == '/' || p[3] == '\0'))
			return false;
	}
	return true;
}

// Every thread of the file server: named for the tools that list threads, and one step below
// the main thread's priority, so that a crowd of downloads cannot stretch the server's frames.
void* InitServingThread(const mg_context*, int)
{
	pthread_setname_np(pthread_self(), "HttpMgr");
	setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), getpriority(PRIO_PROCESS, 0) + 5);
	return nullptr;
}

} // namespace

CHttpServer::~CHttpServer()
{
	StopServer();
}

void CHttpServer::InitLibrary()
{
	static std::once_flag s_Once;
	std::call_once(s_Once, [] { mg_init_library(0); });
}

std::string CHttpServer::ListenText(const char* szAddress, unsigned short usPort)
{
	// civetweb refuses ":port"; the port alone listens on every interface.
	if (szAddress == nullptr || szAddress[0] == '\0')
		return std::to_string(usPort);
	return std::string(szAddress) + ":" + std::to_string(usPort);
}

void CHttpServer::AddServingOptions(std::vector<const char*>& Options, const char* szDocumentRoot)
{
	if (szDocumentRoot == nullptr)
		return;
	const char* const rgszOptions[] = {
	    "document_root",
	    szDocumentRoot,
	    "enable_directory_listing",
	    "no",
	    // Empty patterns match no file: nothing is run, every file is sent as it is.
	    "cgi_pattern",
	    "",
	    "ssi_pattern",
	    "",
	    // Client files are written under a temporary name and renamed when complete.
	    "hide_files_patterns",
	    "**.part$",
	};
	Options.insert(Options.end(), std::begin(rgszOptions), std::end(rgszOptions));
}

bool CHttpServer::StartServer(const char* szAddress, unsigned short usPort, const char* szDocumentRoot)
{
	if (m_pContext != nullptr)
		return false;
	InitLibrary();
	std::error_code Error;
	std::filesystem::create_directories(szDocumentRoot, Error);

	const std::string strListen = ListenText(szAddress, usPort);
	const std::string strHeaderTimeout = std::to_string(HEADER_TIMEOUT_MS);
	const std::string strWorkers = std::to_string(WORKER_THREADS);
	// A request whose headers have not all come by then is dropped: a worker thread waits on each,
	// and m_Unfinished keeps any one address to a few of them.
	std::vector<const char*> Options = {"listening_ports",        strListen.c_str(), "request_timeout_ms",
	                                    strHeaderTimeout.c_str(), "num_threads",     strWorkers.c_str()};
	AddServingOptions(Options, szDocumentRoot);
	Options.push_back(nullptr);

	mg_callbacks Callbacks = {};
	Callbacks.begin_request = OnRequest;
	Callbacks.log_message = LogMessage;
	Callbacks.init_thread = InitServingThread;
	Callbacks.connection_close = OnClose;
	m_pContext = mg_start(&Callbacks, this, Options.data());
	if (m_pContext == nullptr)
		return false;
	mg_server_port Port = {};
	mg_get_server_ports(m_pContext, 1, &Port);
	m_Unfinished.Start(static_cast<unsigned short>(Port.port));
	return true;
}

void CHttpServer::StopServer()
{
	if (m_pContext == nullptr)
		return;
	m_Unfinished.EndAll();
	mg_stop(m_pContext);
	m_Unfinished.Stop();
	m_pContext = nullptr;
}

CHttpServer* CHttpServer::ServerOf(const mg_connection* pConnection)
{
	return static_cast<CHttpServer*>(mg_get_user_data(mg_get_context(pConnection)));
}

int CHttpServer::OnRequest(mg_connection* pConnection)
{
	CHttpServer* pServer = ServerOf(pConnection);
	pServer->m_Unfinished.OnRequest(pConnection);
	return HTTPHandler(pConnection, pServer->m_Answers, &pServer->m_Downloads);
}

void CHttpServer::OnClose(const mg_connection* pConnection)
{
	ServerOf(pConnection)->m_Unfinished.OnClose(pConnection);
}

int CHttpServer::ResolveFile(const char* szRoot, const char* szPath, std::string& strFile)
{
	if (!IsSafePath(szPath))
		return 404;
	const std::string strRoot = OS::RealPath(szRoot);
	strFile = OS::RealPath(std::string(szRoot) + szPath);
	// Links are followed to their end, and that end must still lie inside the root.
	if (strRoot.empty() || strFile.empty() || (strFile != strRoot && !strFile.starts_with(strRoot + "/")))
		return 404;
	struct stat Status;
	if (stat(strFile.c_str(), &Status) != 0)
		return 404;
	if (S_ISDIR(Status.st_mode))
		return 403;
	if (!S_ISREG(Status.st_mode) || strFile.ends_with(PARTIAL_SUFFIX) ||
	    std::string_view(szPath).ends_with(PARTIAL_SUFFIX))
		return 404;
	return 200;
}

int CHttpServer::HTTPHandler(mg_connection* pConnection, CAnswerLimits& Limits, CDownloadProgress* pDownloads)
{
	const mg_request_info* pRequest = mg_get_request_info(pConnection);
	const char* szPath = pRequest->local_uri_raw != nullptr ? pRequest->local_uri_raw : pRequest->request_uri;
	if (szPath != nullptr && strcasecmp(szPath, PROBE_PATH) == 0)
	{
		mg_printf(pConnection, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n%s", PROBE_BODY);
		return 200;
	}
	if (!IsSafePath(szPath))
	{
		mg_send_http_error(pConnection, 404, "%s", "Not Found");
		return 404;
	}
	const char* szUpgrade = mg_get_header(pConnection, "Upgrade");
	const char* szRoot = mg_get_option(mg_get_context(pConnection), "document_root");
	// Websockets go on to their handler; without a root civetweb serves nothing.
	if ((szUpgrade != nullptr && strcasecmp(szUpgrade, "websocket") == 0) || szRoot == nullptr || szRoot[0] == '\0')
		return 0;
	// Files are sent here, by their real path, never by civetweb's own lookup (which follows
	// links wherever they lead).
	if (strcmp(pRequest->request_method, "GET") != 0 && strcmp(pRequest->request_method, "HEAD") != 0)
	{
		mg_send_http_error(pConnection, 405, "%s", "Method Not Allowed");
		return 405;
	}
	std::string strFile;
	const int iStatus = ResolveFile(szRoot, pRequest->local_uri, strFile);
	if (iStatus != 200)
	{
		mg_send_http_error(pConnection, iStatus, "%s", iStatus == 403 ? "Forbidden" : "Not Found");
		return iStatus;
	}
	// Refused at once, so the worker is free again; the client may ask again in a moment.
	if (!Limits.Begin(pConnection))
	{
		mg_printf(pConnection, "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\n"
		                       "Connection: close\r\n\r\n");
		return 503;
	}
	if (pDownloads != nullptr)
		pDownloads->Begin(pRequest->remote_addr);
	mg_send_mime_file2(pConnection, strFile.c_str(), mg_get_builtin_mime_type(pRequest->local_uri), nullptr);
	if (pDownloads != nullptr)
		pDownloads->End(pRequest->remote_addr);
	Limits.End(pConnection);
	return 200;
}

int CHttpServer::LogMessage(const mg_connection*, const char* szMessage)
{
	Context::LogMessage(LOGTYPE_WARN, "%s", szMessage);
	return 1;
}

} // namespace Talvex3D
