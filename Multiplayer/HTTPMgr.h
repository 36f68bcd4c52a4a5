#pragma once

#include <Engine/Scripting.h>
#include <Engine/TalvexReference.h>

#include <curl/curl.h>

#include <cstddef>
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
// the main loop (no thread of its own). Main thread only.
class CHTTPMgr
{
  public:
	static constexpr size_t MAX_REQUESTS = 1024;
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

	// Starts a request for the URL: a POST of a copy of the body when it is not empty, else a
	// GET. Takes the request; false (and the request deleted) when every slot is taken or libcurl
	// refuses the transfer (it does while one of its callbacks runs).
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
	void SetTimeout(long lMilliseconds)
	{
		m_lTimeoutMs = lMilliseconds;
	}

  private:
	static size_t WriteCallback(char* pData, size_t iSize, size_t iCount, void* pUser);
	void FreeSlot(CHTTPRequest* pRequest);
	void Complete(CURLMsg* pMessage);
	void RemoveCancelled();

	Context* m_pContext;
	CURLM* m_pMulti = nullptr;
	std::vector<CHTTPRequest*> m_Slots;
	size_t m_iRequestCount = 0;
	long m_lTimeoutMs = DEFAULT_TIMEOUT_MS;
	// Inside Process: libcurl's callbacks and the completions may be running.
	bool m_bProcessing = false;

	friend class CHTTPRequest;
};

} // namespace Talvex3D
