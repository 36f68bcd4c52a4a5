// The script HTTP client against a local server on 127.0.0.1.
#include "LocalHTTPServer.h"

#include <Multiplayer/HTTPMgr.h>

#include <Engine/Error.h>

#include <Engine/Argument.h>
#include <Engine/ArgumentArray.h>
#include <Engine/Scripting.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace Talvex3D;
using TestHTTP::CLocalHTTPServer;

namespace
{

struct tOutcome
{
	std::string m_strData;
	int m_iResult = -1;
	long m_lResponseCode = -1;
	bool m_bDone = false;
};

class CRecordingRequest : public CHTTPRequest
{
  public:
	CRecordingRequest(CHTTPMgr* pManager, tOutcome* pOutcome, std::function<size_t(size_t)> taken = nullptr)
	    : CHTTPRequest(pManager), m_pOutcome(pOutcome), m_Taken(std::move(taken))
	{
	}
	size_t Write(void* pData, size_t iSize) override
	{
		m_pOutcome->m_strData.append(static_cast<const char*>(pData), iSize);
		return m_Taken != nullptr ? m_Taken(iSize) : iSize;
	}
	void OnCompleted(CURLcode eResult, long lResponseCode) override
	{
		m_pOutcome->m_iResult = eResult;
		m_pOutcome->m_lResponseCode = lResponseCode;
		m_pOutcome->m_bDone = true;
		if (m_Completed != nullptr)
			m_Completed();
	}

	// Run at the completion, after it is recorded.
	std::function<void()> m_Completed;

  private:
	tOutcome* m_pOutcome;
	std::function<size_t(size_t)> m_Taken;
};

// A script function stand-in: records the values it gets and answers with a fixed result.
class CAnsweringFunction : public CFunction
{
  public:
	explicit CAnsweringFunction(CArgument* pAnswer) : m_pAnswer(pAnswer)
	{
	}
	~CAnsweringFunction() override
	{
		if (m_pAnswer != nullptr)
			m_pAnswer->Release();
	}
	bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override
	{
		m_iCalls++;
		for (CArgument* pArgument : Arguments)
		{
			double dValue = 0;
			if (pArgument->GetType() == ARGUMENT_BYTES)
				m_strSeen += "bytes ";
			else if (pArgument->IsNumber() && pArgument->ToNumber(dValue))
				m_strSeen += std::to_string(static_cast<long>(dValue)) + " ";
		}
		if (pResults != nullptr && m_pAnswer != nullptr)
			pResults->Add(m_pAnswer);
		return true;
	}
	int m_iCalls = 0;
	std::string m_strSeen;

  private:
	CArgument* m_pAnswer;
};

bool Pump(CHTTPMgr& Manager, const std::function<bool()>& done,
          std::chrono::milliseconds limit = std::chrono::seconds(10))
{
	const auto deadline = std::chrono::steady_clock::now() + limit;
	while (!done())
	{
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		Manager.Process();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

bool Add(CHTTPMgr& Manager, CHTTPRequest* pRequest, const std::string& strURL, const std::string& strBody = "")
{
	return Manager.AddRequest(pRequest, strURL.c_str(), strBody.data(), strBody.size());
}

TEST(HTTPMgr, EmptyBodyIsAGetAndAnyOtherAPostOfACopy)
{
	CLocalHTTPServer Server(CLocalHTTPServer::ANSWER, "the answer");
	CHTTPMgr Manager(nullptr);
	tOutcome Get, Post;
	ASSERT_TRUE(Add(Manager, new CRecordingRequest(&Manager, &Get), Server.URL("/get")));
	{
		std::string strBody = "a=1&b=two";
		ASSERT_TRUE(Add(Manager, new CRecordingRequest(&Manager, &Post), Server.URL("/post"), strBody));
		strBody.assign(strBody.size(), 'X');
	}
	ASSERT_TRUE(Pump(Manager, [&] { return Get.m_bDone && Post.m_bDone; }));
	EXPECT_EQ(Get.m_strData, "the answer");
	EXPECT_EQ(Get.m_iResult, CURLE_OK);
	EXPECT_EQ(Get.m_lResponseCode, 200);
	EXPECT_EQ(Post.m_strData, "the answer");
	EXPECT_EQ(Manager.GetRequestCount(), 0u);

	std::vector<std::string> Requests = Server.Requests();
	ASSERT_EQ(Requests.size(), 2u);
	std::sort(Requests.begin(), Requests.end());
	EXPECT_EQ(Requests[0].rfind("GET /get HTTP/1.1\r\n", 0), 0u) << Requests[0];
	EXPECT_EQ(Requests[1].rfind("POST /post HTTP/1.1\r\n", 0), 0u) << Requests[1];
	EXPECT_EQ(Requests[1].substr(Requests[1].size() - 9), "a=1&b=two");

	// Idle, the manager lets its multi handle go; the next request makes a new one.
	Manager.Process();
	tOutcome Again;
	ASSERT_TRUE(Add(Manager, new CRecordingRequest(&Manager, &Again), Server.URL()));
	ASSERT_TRUE(Pump(Manager, [&] { return Again.m_bDone; }));
	EXPECT_EQ(Again.m_lResponseCode, 200);
}

// Whatever count a data function returns other than the size ends the transfer with libcurl's
// write error, the pause value included, and the completion still comes.
TEST(HTTPMgr, DataFunctionAnsweringAnotherCountAbortsTheTransfer)
{
	CLocalHTTPServer Server(CLocalHTTPServer::ANSWER, "some bytes");
	struct tCase
	{
		CArgument* m_pAnswer;
		int m_iResult;
	};
	CArgumentArray Answers;
	Answers.AddNumber(0);
	Answers.AddNumber(static_cast<long>(CURL_WRITEFUNC_PAUSE));
	Answers.AddNumber(10);
	Answers.AddString("not a count");
	const tCase Cases[] = {{Answers.Get(0), CURLE_WRITE_ERROR},
	                       {Answers.Get(1), CURLE_WRITE_ERROR},
	                       {Answers.Get(2), CURLE_OK},
	                       {Answers.Get(3), CURLE_OK},
	                       {nullptr, CURLE_OK}};
	for (const tCase& Case : Cases)
	{
		CHTTPMgr Manager(nullptr);
		auto pData = Strong<CAnsweringFunction>::Adopt(
		    new CAnsweringFunction(Case.m_pAnswer != nullptr ? Case.m_pAnswer->Clone() : nullptr));
		auto pDone = Strong<CAnsweringFunction>::Adopt(new CAnsweringFunction(nullptr));
		ASSERT_TRUE(Add(Manager, new CHTTPRequestScript(&Manager, pData, pDone), Server.URL()));
		ASSERT_TRUE(Pump(Manager, [&] { return pDone->m_iCalls != 0; }));
		EXPECT_EQ(pData->m_strSeen, "bytes ");
		EXPECT_EQ(pDone->m_strSeen, std::to_string(Case.m_iResult) + " 200 ");
	}
}

TEST(HTTPMgr, FailuresCompleteWithLibcurlsResult)
{
	// A port with nothing listening.
	unsigned short usClosed;
	{
		CLocalHTTPServer Gone;
		usClosed = Gone.m_usPort;
	}
	CLocalHTTPServer Silent(CLocalHTTPServer::SILENT);
	CLocalHTTPServer Untrusted(CLocalHTTPServer::TLS);
	CHTTPMgr Manager(nullptr);
	// Only the silent server's request gets a short time.
	CHTTPMgr Impatient(nullptr);
	Impatient.SetTimeout(300);
	tOutcome Refused, TimedOut, Unverified;
	ASSERT_TRUE(
	    Add(Manager, new CRecordingRequest(&Manager, &Refused), "http://127.0.0.1:" + std::to_string(usClosed) + "/"));
	ASSERT_TRUE(Add(Impatient, new CRecordingRequest(&Impatient, &TimedOut), Silent.URL()));
	ASSERT_TRUE(Add(Manager, new CRecordingRequest(&Manager, &Unverified), Untrusted.URL()));
	ASSERT_TRUE(Pump(Manager, [&] {
		Impatient.Process();
		return Refused.m_bDone && TimedOut.m_bDone && Unverified.m_bDone;
	}));
	EXPECT_EQ(Refused.m_iResult, CURLE_COULDNT_CONNECT);
	EXPECT_EQ(Refused.m_lResponseCode, 0);
	EXPECT_EQ(TimedOut.m_iResult, CURLE_OPERATION_TIMEDOUT);
	EXPECT_EQ(TimedOut.m_lResponseCode, 0);
	// HTTPS peers must prove who they are.
	EXPECT_EQ(Unverified.m_iResult, CURLE_PEER_FAILED_VERIFICATION);
	EXPECT_EQ(Manager.GetRequestCount(), 0u);
}

TEST(HTTPMgr, SlotsRunOutAtTheLimitAndRequestsFromInsideATransferWait)
{
	CLocalHTTPServer Server;
	{
		CHTTPMgr Manager(nullptr);
		tOutcome Outcome;
		// Enough resources, each with its full share, fill every slot.
		auto Request = [&](size_t iResource) {
			auto* pRequest = new CRecordingRequest(&Manager, &Outcome);
			pRequest->m_pResource = reinterpret_cast<CResource*>(0x1000 * (iResource + 1));
			return pRequest;
		};
		for (size_t i = 0; i < CHTTPMgr::MAX_REQUESTS; ++i)
			ASSERT_TRUE(Add(Manager, Request(i / CHTTPMgr::MAX_REQUESTS_PER_RESOURCE), Server.URL()));
		EXPECT_FALSE(Add(Manager, Request(CHTTPMgr::MAX_REQUESTS), Server.URL()));
		EXPECT_EQ(Manager.GetRequestCount(), CHTTPMgr::MAX_REQUESTS);
		// The manager's end deletes what still runs.
	}

	CHTTPMgr Manager(nullptr);
	tOutcome Outer, Inner;
	bool bAdded = true;
	auto AddFromInside = [&](size_t iSize) {
		bAdded = Add(Manager, new CRecordingRequest(&Manager, &Inner), Server.URL());
		return iSize;
	};
	ASSERT_TRUE(Add(Manager, new CRecordingRequest(&Manager, &Outer, AddFromInside), Server.URL()));
	ASSERT_TRUE(Pump(Manager, [&] { return Outer.m_bDone && Inner.m_bDone; }));
	EXPECT_TRUE(bAdded);
	EXPECT_EQ(Inner.m_strData, "hello");
	EXPECT_EQ(Manager.GetRequestCount(), 0u);
}

size_t OpenDescriptors()
{
	size_t iCount = 0;
	for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd"))
		iCount++;
	return iCount;
}

// The resource index that a request path "/<resource>/<number>" names.
std::vector<size_t> RequestsPerResource(CLocalHTTPServer& Server, size_t iResources)
{
	std::vector<size_t> Counts(iResources, 0);
	for (const std::string& strRequest : Server.Requests())
		Counts.at(std::stoul(strRequest.substr(strRequest.find('/') + 1)))++;
	return Counts;
}

// Many requests to a host that never answers hold only a few sockets: a few per resource and a
// few overall run, the rest wait. A stopped resource's waiting requests go without a call, and
// the requests of another resource take their turn.
TEST(HTTPMgr, RequestsToASilentHostRunAFewAtATime)
{
	CLocalHTTPServer Silent(CLocalHTTPServer::SILENT);
	CHTTPMgr Manager(nullptr);
	const size_t iResources = CHTTPMgr::MAX_RUNNING / CHTTPMgr::MAX_RUNNING_PER_RESOURCE + 1;
	const size_t iPerResource = CHTTPMgr::MAX_REQUESTS_PER_RESOURCE;
	std::vector<tOutcome> Outcomes(iResources * iPerResource);
	auto Resource = [](size_t i) { return reinterpret_cast<CResource*>(0x1000 * (i + 1)); };
	const size_t iDescriptors = OpenDescriptors();
	for (size_t r = 0; r < iResources; r++)
	{
		for (size_t i = 0; i < iPerResource; i++)
		{
			auto* pRequest = new CRecordingRequest(&Manager, &Outcomes[r * iPerResource + i]);
			pRequest->m_pResource = Resource(r);
			ASSERT_TRUE(Add(Manager, pRequest, Silent.URL("/" + std::to_string(r) + "/" + std::to_string(i))));
		}
	}
	auto Arrived = [&](size_t iCount) { return Pump(Manager, [&] { return Silent.Requests().size() >= iCount; }); };
	ASSERT_TRUE(Arrived(CHTTPMgr::MAX_RUNNING));
	// Nothing more comes while the first ones hang.
	EXPECT_FALSE(Pump(
	    Manager, [&] { return Silent.Requests().size() > CHTTPMgr::MAX_RUNNING; }, std::chrono::milliseconds(300)));
	EXPECT_EQ(Manager.GetRunningCount(), CHTTPMgr::MAX_RUNNING);
	EXPECT_EQ(Manager.GetRequestCount(), Outcomes.size());
	std::vector<size_t> Expected(iResources, CHTTPMgr::MAX_RUNNING_PER_RESOURCE);
	Expected.back() = 0;
	EXPECT_EQ(RequestsPerResource(Silent, iResources), Expected);
	// This process holds both ends of each connection.
	EXPECT_LE(OpenDescriptors(), iDescriptors + 2 * CHTTPMgr::MAX_RUNNING + 8);

	Manager.CancelRequests(Resource(0));
	EXPECT_EQ(Manager.GetRequestCount(), Outcomes.size() - iPerResource);
	ASSERT_TRUE(Arrived(CHTTPMgr::MAX_RUNNING + CHTTPMgr::MAX_RUNNING_PER_RESOURCE));
	Expected.back() = CHTTPMgr::MAX_RUNNING_PER_RESOURCE;
	EXPECT_EQ(RequestsPerResource(Silent, iResources), Expected);
	for (const tOutcome& Outcome : Outcomes)
		EXPECT_FALSE(Outcome.m_bDone);
}

// A resource that floods a host which never answers holds only its share of the requests: the
// others' requests are still taken, and its own again once its earlier ones have gone.
TEST(HTTPMgr, OneResourceHoldsOnlyItsShareOfTheRequests)
{
	CLocalHTTPServer Silent(CLocalHTTPServer::SILENT);
	CHTTPMgr Manager(nullptr);
	tOutcome Outcome;
	CResource* const pFlooding = reinterpret_cast<CResource*>(0x1000);
	CResource* const pOther = reinterpret_cast<CResource*>(0x2000);
	auto Request = [&](CResource* pResource) {
		auto* pRequest = new CRecordingRequest(&Manager, &Outcome);
		pRequest->m_pResource = pResource;
		return pRequest;
	};
	size_t iTaken = 0;
	while (iTaken <= CHTTPMgr::MAX_REQUESTS && Add(Manager, Request(pFlooding), Silent.URL()))
		iTaken++;
	EXPECT_EQ(iTaken, CHTTPMgr::MAX_REQUESTS_PER_RESOURCE);
	ASSERT_TRUE(Pump(Manager, [&] { return Silent.Requests().size() >= CHTTPMgr::MAX_RUNNING_PER_RESOURCE; }));
	for (size_t i = 0; i < CHTTPMgr::MAX_REQUESTS_PER_RESOURCE; ++i)
		ASSERT_TRUE(Add(Manager, Request(pOther), Silent.URL()));
	EXPECT_FALSE(Add(Manager, Request(pOther), Silent.URL()));

	Manager.CancelRequests(pFlooding);
	EXPECT_TRUE(Add(Manager, Request(pFlooding), Silent.URL()));
	EXPECT_EQ(Manager.GetRequestCount(), CHTTPMgr::MAX_REQUESTS_PER_RESOURCE + 1);
	EXPECT_FALSE(Outcome.m_bDone);
}

// Requests beyond the cap run as earlier ones end, in the order they were made, and all complete.
TEST(HTTPMgr, WaitingRequestsRunInOrderAsEarlierOnesEnd)
{
	CLocalHTTPServer Server;
	CHTTPMgr Manager(nullptr);
	const size_t iCount = 3 * CHTTPMgr::MAX_RUNNING_PER_RESOURCE;
	std::vector<tOutcome> Outcomes(iCount);
	for (size_t i = 0; i < iCount; i++)
	{
		auto* pRequest = new CRecordingRequest(&Manager, &Outcomes[i]);
		pRequest->m_pResource = reinterpret_cast<CResource*>(0x1000);
		ASSERT_TRUE(Add(Manager, pRequest, Server.URL("/" + std::to_string(i))));
	}
	size_t iMostRunning = 0;
	ASSERT_TRUE(Pump(Manager, [&] {
		iMostRunning = std::max(iMostRunning, Manager.GetRunningCount());
		return Manager.GetRequestCount() == 0;
	}));
	EXPECT_EQ(iMostRunning, CHTTPMgr::MAX_RUNNING_PER_RESOURCE);
	for (const tOutcome& Outcome : Outcomes)
		EXPECT_EQ(Outcome.m_strData, "hello");
	// The local server answers one connection after another, in the order they came: the first
	// ones in are the first that were made.
	std::vector<std::string> Requests = Server.Requests();
	ASSERT_EQ(Requests.size(), iCount);
	for (size_t i = 0; i < iCount; i++)
	{
		const size_t iNumber = std::stoul(Requests[i].substr(Requests[i].find('/') + 1));
		EXPECT_LT(iNumber, i + CHTTPMgr::MAX_RUNNING_PER_RESOURCE) << i;
	}
}

// A stopping resource cancels its requests: from outside the manager's work, from inside one of
// their data functions and from inside a completion. None of their functions is called again,
// the other resource's request completes, and the slots come free.
TEST(HTTPMgr, AResourcesRequestsAreCancelledAlsoFromInsideTheirOwnCallbacks)
{
	CLocalHTTPServer Answering, Silent(CLocalHTTPServer::SILENT);
	auto* const pStopping = reinterpret_cast<CResource*>(0x1000);
	auto* const pOther = reinterpret_cast<CResource*>(0x2000);
	enum eFrom
	{
		OUTSIDE,
		DATA,
		COMPLETION,
	};
	for (eFrom from : {OUTSIDE, DATA, COMPLETION})
	{
		SCOPED_TRACE(from);
		CHTTPMgr Manager(nullptr);
		tOutcome Trigger, Waiting, Kept;
		int iWritesAfterCancel = 0;
		bool bCancelled = false;
		auto Cancel = [&] {
			Manager.CancelRequests(pStopping);
			bCancelled = true;
		};
		auto* pTrigger = new CRecordingRequest(&Manager, &Trigger, [&](size_t iSize) {
			iWritesAfterCancel += bCancelled;
			if (from == DATA)
				Cancel();
			return iSize;
		});
		if (from == COMPLETION)
			pTrigger->m_Completed = Cancel;
		auto* pWaiting = new CRecordingRequest(&Manager, &Waiting);
		auto* pKept = new CRecordingRequest(&Manager, &Kept);
		pTrigger->m_pResource = pWaiting->m_pResource = pStopping;
		pKept->m_pResource = pOther;
		ASSERT_TRUE(Add(Manager, pTrigger, Answering.URL()));
		ASSERT_TRUE(Add(Manager, pWaiting, Silent.URL()));
		ASSERT_TRUE(Add(Manager, pKept, Answering.URL()));
		if (from == OUTSIDE)
		{
			Cancel();
			EXPECT_EQ(Manager.GetRequestCount(), 1u);
		}
		ASSERT_TRUE(Pump(Manager, [&] { return Kept.m_bDone && bCancelled && Manager.GetRequestCount() == 0; }));
		EXPECT_EQ(Kept.m_strData, "hello");
		EXPECT_EQ(Trigger.m_bDone, from == COMPLETION);
		EXPECT_EQ(iWritesAfterCancel, 0);
		EXPECT_FALSE(Waiting.m_bDone);
		EXPECT_EQ(Waiting.m_strData, "");
	}
}

} // namespace

// Only http and https: other schemes would read the server's files or reach its local services.
TEST(HTTPMgr, OnlyHttpAndHttpsAreRequested)
{
	CLocalHTTPServer Server(CLocalHTTPServer::ANSWER, "hello");
	const std::string strHostPort = Server.URL("").substr(7);
	const std::string rgstrRefused[] = {
	    "file:///etc/passwd",
	    "FILE:///etc/passwd",
	    "dict://" + strHostPort + "/d:x",
	    "gopher://" + strHostPort + "/",
	    "ftp://" + strHostPort + "/",
	    strHostPort + "/no-scheme",
	    "telnet://" + strHostPort,
	};
	CHTTPMgr Manager(nullptr);
	for (const std::string& strURL : rgstrRefused)
	{
		tOutcome Outcome;
		EXPECT_FALSE(Add(Manager, new CRecordingRequest(&Manager, &Outcome), strURL)) << strURL;
		EXPECT_NE(std::string(GetError()).find("only http:// and https://"), std::string::npos) << strURL;
	}
	tOutcome Upper;
	ASSERT_TRUE(Add(Manager, new CRecordingRequest(&Manager, &Upper), "HTTP://" + strHostPort + "/upper"));
	ASSERT_TRUE(Pump(Manager, [&] { return Upper.m_bDone; }));
	EXPECT_EQ(Upper.m_strData, "hello");
}
