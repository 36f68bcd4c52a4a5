/*
 * Runs the script HTTP client on one libcurl multi handle, advanced by Process once a frame.
 * AddRequest checks the scheme, the free slots and the resource's share, configures an easy handle
 * and puts the request at the back of m_Waiting. StartWaiting moves waiting requests onto the
 * multi handle within the overall and per-resource running caps. Process runs libcurl, completes
 * finished transfers and then frees cancelled requests. The slot table, the counters and the
 * per-resource maps move together: AddRequest and StartWaiting raise them, FreeSlot lowers them.
 * While m_bProcessing is set, starting and deleting are put off until libcurl's callbacks have
 * returned.
 */
#include <Multiplayer/HTTPMgr.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Assert.h>
#include <Engine/Context.h>
#include <Engine/Error.h>
#include <Engine/Scripting.h>

#include <algorithm>
#include <strings.h>

namespace Talvex3D
{

CHTTPRequest::~CHTTPRequest()
{
	// Complete sets m_pCurl to null after a transfer finishes, so only an unfinished transfer is
	// detached from the manager's multi handle and freed here.
	if (m_pCurl != nullptr)
	{
		curl_multi_remove_handle(m_pManager->m_pMulti, m_pCurl);
		curl_easy_cleanup(m_pCurl);
	}
}

size_t CHTTPRequestScript::Write(void* pData, size_t iSize)
{
	CArgumentArray Arguments(1);
	Arguments.AddBytes(static_cast<const uint8_t*>(pData), iSize);
	CReturnValue Results;
	// If the script call fails, the transfer goes on as if every byte had been taken.
	if (!m_pDataFunction->Call(Arguments, &Results))
		return iSize;
	CArgument* pResult = Results.GetReturnArgument();
	if (pResult == nullptr || !pResult->IsNumber())
		return iSize;
	// Any other count ends the transfer. Passed through, some counts would pause it instead, and
	// nothing would ever resume it.
	uint64_t ullTaken = 0;
	pResult->ToNumber(ullTaken);
	// With iSize 300, a result of 300 keeps the transfer going, while 120 or 0 returns 0 and
	// libcurl ends it with a write error.
	return ullTaken == iSize ? iSize : 0;
}

void CHTTPRequestScript::OnCompleted(CURLcode eResult, long lResponseCode)
{
	CArgumentArray Arguments(2);
	Arguments.AddNumber(static_cast<int>(eResult));
	Arguments.AddNumber(lResponseCode);
	// No result is requested, so whatever the completion function returns is discarded.
	m_pCompletedFunction->Call(Arguments, nullptr);
}

CHTTPMgr::~CHTTPMgr()
{
	// Each request's destructor still uses m_pMulti, so the requests are deleted before the multi
	// handle is cleaned up.
	for (CHTTPRequest*& pRequest : m_Slots)
		delete std::exchange(pRequest, nullptr);
	if (m_pMulti != nullptr)
		curl_multi_cleanup(m_pMulti);
}

bool CHTTPMgr::AddRequest(CHTTPRequest* pRequest, const char* szURL, const char* pBody, size_t iBodyLength)
{
	// Other schemes would read the server's own files or reach services on its network.
	if (strncasecmp(szURL, "http://", 7) != 0 && strncasecmp(szURL, "https://", 8) != 0)
	{
		delete pRequest;
		return SetError("%s", "only http:// and https:// addresses may be requested");
	}
	// This is a first-fit search; iSlot ends at MAX_REQUESTS when all 1024 slots are taken.
	size_t iSlot = 0;
	while (iSlot < MAX_REQUESTS && m_Slots[iSlot] != nullptr)
		iSlot++;
	auto Held = m_RequestsPerResource.find(pRequest->m_pResource);
	// A resource already holding 128 requests (1024 / 8) is refused even when slots are free. A
	// resource with no requests has no map entry.
	if (iSlot == MAX_REQUESTS || (Held != m_RequestsPerResource.end() && Held->second >= MAX_REQUESTS_PER_RESOURCE))
	{
		delete pRequest;
		// Capacity refusals return false without setting an error, unlike the scheme check.
		return false;
	}
	if (m_pMulti == nullptr)
	{
		// The multi handle is created on first use, and Process drops it once no request remains,
		// so after an idle period it is created again here.
		m_pMulti = curl_multi_init();
		if (m_pMulti != nullptr)
			curl_multi_setopt(m_pMulti, CURLMOPT_MAXCONNECTS, MAX_IDLE_CONNECTIONS);
	}
	CURL* pCurl = m_pMulti != nullptr ? curl_easy_init() : nullptr;
	if (pCurl == nullptr)
	{
		delete pRequest;
		return false;
	}
	curl_easy_setopt(pCurl, CURLOPT_URL, szURL);
	if (iBodyLength != 0)
	{
		// The size is set before COPYPOSTFIELDS, so libcurl copies exactly iBodyLength bytes, zero
		// bytes included. An empty body sets neither option and the transfer stays a GET.
		curl_easy_setopt(pCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(iBodyLength));
		curl_easy_setopt(pCurl, CURLOPT_COPYPOSTFIELDS, pBody);
	}
	curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, WriteCallback);
	// The request is given to WriteCallback as its user pointer, and CURLOPT_PRIVATE below lets
	// Complete get it back from the easy handle.
	curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, pRequest);
	if (m_pContext != nullptr)
		curl_easy_setopt(pCurl, CURLOPT_USERAGENT, m_pContext->GetUserAgent());
	// Certificates and host names are checked (libcurl's defaults, stated so they stay on).
	curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
	curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYHOST, 2L);
	// The timeout is read when the request is added, so SetTimeout affects only later requests.
	curl_easy_setopt(pCurl, CURLOPT_TIMEOUT_MS, m_lTimeoutMs);
	curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
	// Both the first request and every redirect are limited to the schemes the check above allows.
	curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(pCurl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(pCurl, CURLOPT_PRIVATE, pRequest);
	// From here the request is counted in the slot, the totals, its resource's count and the
	// queue. FreeSlot undoes each of these steps.
	pRequest->m_pCurl = pCurl;
	pRequest->m_iSlot = iSlot;
	m_Slots[iSlot] = pRequest;
	m_iRequestCount++;
	m_RequestsPerResource[pRequest->m_pResource]++;
	m_Waiting.push_back(pRequest);
	m_bMayStart = true;
	// libcurl takes no new transfer while its callbacks run: Process starts it after them.
	if (!m_bProcessing)
		StartWaiting();
	return true;
}

void CHTTPMgr::StartWaiting()
{
	// The scan is skipped when no request has been added or has ended since the last one.
	if (!m_bMayStart)
		return;
	m_bMayStart = false;
	// Each pass either steps past a skipped request or erases the one it started, and it stops
	// once 64 transfers run.
	for (auto Next = m_Waiting.begin(); Next != m_Waiting.end() && m_iRunning < MAX_RUNNING;)
	{
		CHTTPRequest* pRequest = *Next;
		auto Found = m_RunningPerResource.find(pRequest->m_pResource);
		// A resource at its cap lets the requests of others behind it go first.
		if (pRequest->m_bCancelled ||
		    (Found != m_RunningPerResource.end() && Found->second >= MAX_RUNNING_PER_RESOURCE))
		{
			// A cancelled request stays queued until RemoveCancelled frees it; FreeSlot then
			// erases it from m_Waiting.
			++Next;
			continue;
		}
		if (curl_multi_add_handle(m_pMulti, pRequest->m_pCurl) != CURLM_OK)
		{
			// Tried again at the next frame.
			m_bMayStart = true;
			break;
		}
		// m_bRunning tells FreeSlot whether to lower the running counts or to erase the request
		// from the queue.
		pRequest->m_bRunning = true;
		m_RunningPerResource[pRequest->m_pResource]++;
		m_iRunning++;
		Next = m_Waiting.erase(Next);
	}
}

size_t CHTTPMgr::WriteCallback(char* pData, size_t iSize, size_t iCount, void* pUser)
{
	// libcurl gives iCount items of iSize bytes each, so the product is the count that must be
	// returned to keep the transfer going.
	auto* pRequest = static_cast<CHTTPRequest*>(pUser);
	// Any count but the size given ends a cancelled transfer.
	return pRequest->m_bCancelled ? 0 : pRequest->Write(pData, iSize * iCount);
}

void CHTTPMgr::Process()
{
	if (m_pMulti == nullptr)
		return;
	if (m_iRequestCount == 0)
	{
		// With no request left, the multi handle and the idle connections it keeps are released.
		curl_multi_cleanup(m_pMulti);
		m_pMulti = nullptr;
		return;
	}
	// This starts requests that were queued or given room during the previous frame, before
	// libcurl works.
	StartWaiting();
	int iRunning = 0;
	m_bProcessing = true;
	// This is one pass without waiting; finished transfers are read from libcurl's message queue
	// below.
	curl_multi_perform(m_pMulti, &iRunning);
	int iQueued = 0;
	// Requests added from a completion function only queue while m_bProcessing is set; they start
	// at the next Process.
	while (CURLMsg* pMessage = curl_multi_info_read(m_pMulti, &iQueued))
	{
		if (pMessage->msg == CURLMSG_DONE)
			Complete(pMessage);
	}
	m_bProcessing = false;
	// Cancellations made from callbacks during this frame take effect only now that libcurl has
	// returned.
	RemoveCancelled();
}

void CHTTPMgr::CancelRequests(CResource* pResource)
{
	// The requests are only marked here. WriteCallback then returns 0 for them, and Complete skips
	// OnCompleted.
	for (CHTTPRequest* pRequest : m_Slots)
	{
		if (pRequest != nullptr && pRequest->m_pResource == pResource)
			pRequest->m_bCancelled = true;
	}
	// Inside a callback libcurl may not lose the transfer, nor the caller its request.
	if (!m_bProcessing)
		RemoveCancelled();
}

void CHTTPMgr::RemoveCancelled()
{
	for (CHTTPRequest* pRequest : m_Slots)
	{
		if (pRequest != nullptr && pRequest->m_bCancelled)
		{
			// FreeSlot clears the slot before the delete, and the destructor detaches a transfer
			// that is still running.
			FreeSlot(pRequest);
			delete pRequest;
		}
	}
}

void CHTTPMgr::Complete(CURLMsg* pMessage)
{
	CURL* pCurl = pMessage->easy_handle;
	CHTTPRequest* pRequest = nullptr;
	// This reads back the request pointer that AddRequest stored in CURLOPT_PRIVATE.
	curl_easy_getinfo(pCurl, CURLINFO_PRIVATE, reinterpret_cast<char**>(&pRequest));
	TALVEX_ASSERT(pRequest);
	if (pRequest == nullptr)
		return;
	CURLcode eResult = pMessage->data.result;
	long lResponseCode = 0;
	curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &lResponseCode);
	TALVEX_ASSERT(pRequest->m_pCurl == pCurl);
	// The handle is freed and m_pCurl cleared before the delete, so the destructor does not clean
	// it up a second time.
	curl_multi_remove_handle(m_pMulti, pCurl);
	curl_easy_cleanup(pCurl);
	pRequest->m_pCurl = nullptr;
	if (!pRequest->m_bCancelled)
		pRequest->OnCompleted(eResult, lResponseCode);
	FreeSlot(pRequest);
	delete pRequest;
}

void CHTTPMgr::FreeSlot(CHTTPRequest* pRequest)
{
	m_Slots[pRequest->m_iSlot] = nullptr;
	m_iRequestCount--;
	// Freeing a slot or a running place lets the next StartWaiting fill it. Map entries are erased
	// at zero, so the maps hold only resources with live requests.
	m_bMayStart = true;
	auto Held = m_RequestsPerResource.find(pRequest->m_pResource);
	if (--Held->second == 0)
		m_RequestsPerResource.erase(Held);
	if (!pRequest->m_bRunning)
	{
		// A request that is not running is still queued, because StartWaiting erases only the
		// requests it starts.
		m_Waiting.erase(std::find(m_Waiting.begin(), m_Waiting.end(), pRequest));
		return;
	}
	m_iRunning--;
	auto Found = m_RunningPerResource.find(pRequest->m_pResource);
	if (--Found->second == 0)
		m_RunningPerResource.erase(Found);
}

} // namespace Talvex3D
