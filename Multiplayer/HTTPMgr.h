#pragma once

#include <Engine/Scripting.h>
#include <Engine/TalvexReference.h>

#include <curl/curl.h>

#include <cstddef>
#include <deque>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

class CHTTPMgr;
class CResource;
class Context;
class ReflectedNamespace;

// One outgoing request of the script HTTP client.
class CHTTPRequest
{
  public:
	explicit CHTTPRequest(CHTTPMgr* pManager) : m_pManager(pManager)
	{
	}
	// Removes and cleans up the transfer when it has not finished.
	virtual ~CHTTPRequest();
	CHTTPRequest(const CHTTPRequest&) = delete;
	CHTTPRequest& operator=(const CHTTPRequest&) = delete;

	// A piece of the response body; returning anything but iSize aborts the transfer.
	virtual size_t Write(void* pData, size_t iSize) = 0;
	// The transfer ended: libcurl's result and the HTTP response code (0 when there was none).
	virtual void OnCompleted(CURLcode eResult, long lResponseCode) = 0;

	CHTTPMgr* m_pManager;
	CURL* m_pCurl = nullptr; // null once finished
	size_t m_iSlot = 0;
	// The resource whose script made it, or null; its stop cancels the request.
	CResource* m_pResource = nullptr;
	// Cancelled while the manager was working: neither function is called again, and the
	// request goes at the end of that frame's work.
	bool m_bCancelled = false;
	// On the multi handle (holding a connection); else it waits its turn.
	bool m_bRunning = false;
};

// A request whose body pieces and completion go to two script functions.
class CHTTPRequestScript : public CHTTPRequest
{
  public:
	CHTTPRequestScript(CHTTPMgr* pManager, CFunction* pDataFunction, CFunction* pCompletedFunction)
	    : CHTTPRequest(pManager), m_pDataFunction(pDataFunction), m_pCompletedFunction(pCompletedFunction)
	{
	}

	// The data function gets the bytes; a number it returns is the count taken.
	size_t Write(void* pData, size_t iSize) override;
	// The completion function gets libcurl's result code and the response code.
	void OnCompleted(CURLcode eResult, long lResponseCode) override;

  private:
	Strong<CFunction> m_pDataFunction;
	Strong<CFunction> m_pCompletedFunction;
};

// The script HTTP client: every request on one libcurl multi handle, advanced once a frame by
// the main loop (no thread of its own). Main thread only. Each running request holds a socket:
// only a few run at once, per resource and overall, and the others wait in the order they came,
// starting as earlier ones end.
class CHTTPMgr
{
  public:
	// Running and waiting requests together; beyond them a request is refused.
	static constexpr size_t MAX_REQUESTS = 1024;
	// One resource's share of them: a resource that floods a host which never answers leaves
	// room for the requests of the others.
	static constexpr size_t MAX_REQUESTS_PER_RESOURCE = MAX_REQUESTS / 8;
	static constexpr size_t MAX_RUNNING = 64;
	static constexpr size_t MAX_RUNNING_PER_RESOURCE = 16;
	// Connections kept open for reuse after their transfers end.
	static constexpr long MAX_IDLE_CONNECTIONS = 16;
	// A transfer that has not finished by then ends with libcurl's timeout result, so peers that
	// never answer cannot hold the slots for ever.
	static constexpr long DEFAULT_TIMEOUT_MS = 5 * 60 * 1000;
	// A host that does not answer frees the request (and its descriptor) after this.
	static constexpr long CONNECT_TIMEOUT_MS = 10 * 1000;

	explicit CHTTPMgr(Context* pContext) : m_pContext(pContext), m_Slots(MAX_REQUESTS, nullptr)
	{
	}
	// Deletes every request still running.
	~CHTTPMgr();
	CHTTPMgr(const CHTTPMgr&) = delete;
	CHTTPMgr& operator=(const CHTTPMgr&) = delete;

	// Starts a request for the URL, or queues it behind the running ones: a POST of a copy of the
	// body when it is not empty, else a GET. Takes the request; false (and the request deleted)
	// when every slot, or its resource's share of them, is taken or libcurl cannot make the
	// transfer. Requests made from inside the
	// manager's work (a request's own functions) wait until that work ends.
	bool AddRequest(CHTTPRequest* pRequest, const char* szURL, const char* pBody, size_t iBodyLength);
	// Lets libcurl work and completes the finished transfers (once a frame).
	void Process();
	// Ends every request of the resource (at its stop): none of their functions runs again. Safe
	// from inside a request's own functions.
	void CancelRequests(CResource* pResource);

	// httpGet(url, body, onData, onComplete), in the namespace.
	void RegisterFunctions(ReflectedNamespace* pNamespace);

	size_t GetRequestCount() const
	{
		return m_iRequestCount;
	}
	size_t GetRunningCount() const
	{
		return m_iRunning;
	}
	void SetTimeout(long lMilliseconds)
	{
		m_lTimeoutMs = lMilliseconds;
	}

  private:
	static size_t WriteCallback(char* pData, size_t iSize, size_t iCount, void* pUser);
	void FreeSlot(CHTTPRequest* pRequest);
	void Complete(CURLMsg* pMessage);
	void RemoveCancelled();
	// Puts waiting requests on the multi handle, oldest first, while the caps allow.
	void StartWaiting();

	Context* m_pContext;
	CURLM* m_pMulti = nullptr;
	std::vector<CHTTPRequest*> m_Slots;
	size_t m_iRequestCount = 0;
	std::deque<CHTTPRequest*> m_Waiting;
	size_t m_iRunning = 0;
	std::unordered_map<CResource*, size_t> m_RunningPerResource;
	// Running and waiting, by resource.
	std::unordered_map<CResource*, size_t> m_RequestsPerResource;
	// A request was added or ended since StartWaiting last looked.
	bool m_bMayStart = false;
	long m_lTimeoutMs = DEFAULT_TIMEOUT_MS;
	// Inside Process: libcurl's callbacks and the completions may be running.
	bool m_bProcessing = false;

	friend class CHTTPRequest;
};

} // namespace Talvex3D
