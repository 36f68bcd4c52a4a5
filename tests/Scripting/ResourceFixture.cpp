/*
 * Implements the fixture's fake scripting machines and its file and log helpers. CTestVM hands out
 * CTestEnvironment objects whose DoFile records each run in the shared tScriptRecord, then reads a
 * few keywords to register event handlers, commands and timers for the running resource, each
 * backed by a CLoggingFunction that writes to the context log. ResourceTest::SetUp builds a fresh
 * directory tree, a Context that logs into it and a file system mounted at its server root;
 * MakeManager must run before AddVM or anything else that uses m_pManager. TakeLog reads the log
 * file back in steps, and MakeTar builds ustar archives in memory for archive resources.
 */
#include "ResourceFixture.h"

#include <Scripting/CommandHandlers.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/TimerHandlers.h>

#include <Engine/CRC32Hash.h>
#include <Engine/Stream.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace Talvex3D::Testing
{

// Builds one line from m_strText and appends " true" or " false" for each boolean argument only;
// other arguments are ignored. For example, the stop event with a false argument gives "game:
// OnResourceStop false".
bool CLoggingFunction::Call(const CArgumentArray& Arguments, CReturnValue*)
{
	std::string strText = m_strText;
	for (CArgument* pArgument : Arguments)
	{
		if (pArgument->IsBoolean())
			strText += pArgument->ToBoolean() ? " true" : " false";
	}
	// The text goes through "%s" so that any percent signs in it are never read as format
	// directives.
	Context::Log("%s", strText.c_str());
	if (m_bPrevent)
	{
		// There is no check here: with m_bPrevent set, the function may only handle events whose
		// first argument is the cancellable event object.
		auto* pEvent = static_cast<EventHandlers::CCancellableEvent*>(Arguments.Get(0)->ToObject());
		pEvent->PreventDefault();
	}
	// The action runs after the log line and after any veto, so a test can re-enter the manager
	// from inside a handler.
	if (m_Action)
		m_Action();
	return true;
}

// Returns false on a short read or on the word "fail". Anything registered by earlier words stays
// registered.
bool CTestEnvironment::DoFile(Stream* pStream, const char* szName)
{
	std::string strSource(pStream->GetLength(), '\0');
	// An empty source skips Read, so a zero-length script still runs.
	if (!strSource.empty() && pStream->Read(strSource.data(), strSource.size()) != strSource.size())
		return false;
	CResource* pResource = m_pResource;
	// Run lines look like "Lua game /resources/game/a.lua: on OnResourceStart", that is VM,
	// resource, file name and source.
	m_Record.m_Runs.push_back(std::string(m_szVM) + " " + pResource->GetName() + " " + szName + ": " + strSource);

	CResourceMgr* pManager = pResource->GetManager();
	std::istringstream Lines(strSource);
	std::string strWord;
	// Words that are not keywords are skipped, so any other source text has no effect.
	while (Lines >> strWord)
	{
		if (strWord == "fail")
			return false;
		std::string strName;
		// "on" takes the event name, then the rest of the line; "prevent" anywhere in that rest
		// turns on the veto.
		if (strWord == "on" && Lines >> strName)
		{
			std::string strRest;
			std::getline(Lines, strRest);
			Strong<CFunction> pFunction = Strong<CFunction>::Adopt(new CLoggingFunction(
			    std::string(pResource->GetName()) + ": " + strName, strRest.find("prevent") != std::string::npos));
			// The handler is tied to pResource, which lets a stop of that resource remove it
			// again.
			pManager->GetEventHandlers()
			    ->GetEventType(strName.c_str())
			    ->AddHandler(new EventHandlers::CScriptEventHandler(pResource, nullptr, pFunction));
		}
		else if (strWord == "command" && Lines >> strName)
		{
			Strong<CFunction> pFunction = Strong<CFunction>::Adopt(new CLoggingFunction(strName, false));
			auto* pHandler = new CScriptCommandHandler(pFunction);
			pHandler->SetResource(pResource);
			// The handler is deleted here only when the manager rejects it.
			if (!pManager->GetCommandHandlers()->AddCommandHandler(pHandler, strName.c_str()))
				delete pHandler;
		}
		else if (strWord == "timer")
		{
			// An interval of an hour keeps the timer from firing during a test; the timer only
			// counts toward GetCount.
			Strong<CFunction> pFunction = Strong<CFunction>::Adopt(new CLoggingFunction("tick", false));
			if (TimerHandlers::CScriptTimer* pTimer =
			        pManager->GetTimerHandlers()->AddTimer(pResource, pFunction, 3600.0, 0))
				pTimer->Release();
		}
	}
	return true;
}

CScriptEnvironment* CTestVM::CreateEnvironment(const char*)
{
	// Returns null while m_bRefuse is set, which simulates a machine failing to create an
	// environment.
	return m_bRefuse ? nullptr : new CTestEnvironment(m_szName, m_Record);
}

void ResourceTest::SetUp()
{
	// The process id and the test name keep concurrent processes and different tests apart;
	// remove_all clears whatever an earlier run of the same test left behind.
	m_Directory =
	    std::filesystem::temp_directory_path() / ("talvex-resources-" + std::to_string(getpid()) + "-" +
	                                              testing::UnitTest::GetInstance()->current_test_info()->name());
	std::filesystem::remove_all(m_Directory);
	m_Root = m_Directory / "server";
	std::filesystem::create_directories(m_Root / "resources");
	std::filesystem::create_directories(m_Directory / "log");

	m_pContext = std::make_unique<Context>();
	m_pContext->Initialise("");
	// The log sits beside the server root, not inside it, so resource scans never see it.
	m_pContext->OpenLogFile((m_Directory / "log").c_str());
	auto pFileSystem = std::make_unique<CFileSystem>();
	pFileSystem->Mount(new CMountedPath(m_Root.c_str()));
	m_pContext->SetFileSystem(std::move(pFileSystem));
	// Moves m_iLogRead past the startup lines, so the first TakeLog of a test returns only what
	// that test caused.
	TakeLog();
}

void ResourceTest::TearDown()
{
	// The manager goes first because it was built on the context. Only after both are gone can the
	// live environment count be expected to reach zero.
	m_pManager.reset();
	m_pContext.reset();
	EXPECT_EQ(m_Record.m_iLiveEnvironments, 0) << "every environment is destroyed";
	std::filesystem::remove_all(m_Directory);
}

void ResourceTest::MakeManager(bool bServerSide, bool bWithJS)
{
	// Lua is always registered; SpiderMonkey is added only with bWithJS.
	m_pManager = std::make_unique<CResourceMgr>(m_pContext.get());
	m_pManager->SetServerSide(bServerSide);
	AddVM("Lua");
	if (bWithJS)
		AddVM("SpiderMonkey");
}

CTestVM* ResourceTest::AddVM(const char* szName)
{
	CScripting* pScripting = m_pManager->GetScripting();
	auto* pVM = new CTestVM(pScripting, szName, m_Record);
	// The VM is keyed by the CRC-32 of its name. Its pointer is returned so a test can toggle
	// m_bRefuse.
	pScripting->AddVM(CRC32Hash::GetHash(szName, strlen(szName), false), pVM);
	return pVM;
}

void ResourceTest::WriteFile(const std::string& strPath, const std::string& strContent)
{
	const std::filesystem::path Path = m_Root / strPath;
	std::filesystem::create_directories(Path.parent_path());
	// The temporary stream truncates the file and flushes when the statement ends, so the file is
	// complete before the next step.
	std::ofstream(Path, std::ios::binary) << strContent;
}

std::string ResourceTest::ReadFile(const std::string& strPath)
{
	std::ifstream File(m_Root / strPath, std::ios::binary);
	std::stringstream Content;
	// A missing file leaves Content empty, so the result is an empty string.
	Content << File.rdbuf();
	return Content.str();
}

void ResourceTest::WriteResource(const std::string& strPath, const std::string& strMeta,
                                 const std::vector<std::pair<std::string, std::string>>& Files)
{
	WriteFile(strPath + "/meta.xml", "<meta>\n" + strMeta + "\n</meta>\n");
	for (const auto& [strName, strContent] : Files)
		WriteFile(strPath + "/" + strName, strContent);
}

std::vector<std::string> ResourceTest::TakeLog()
{
	std::ifstream File(m_Directory / "log" / "ServerLog.log", std::ios::binary);
	std::stringstream Content;
	Content << File.rdbuf();
	const std::string strText = Content.str();

	std::vector<std::string> Lines;
	// Scanning starts where the last call stopped. Only lines ending in CRLF are taken, so a
	// partial last line is kept for the next call.
	size_t iStart = m_iLogRead, iEnd;
	while ((iEnd = strText.find("\r\n", iStart)) != std::string::npos)
	{
		const std::string strLine = strText.substr(iStart, iEnd - iStart);
		iStart = iEnd + 2;
		// "[INFO]    text": the tag in brackets, padded to ten characters.
		if (strLine.size() < 10 || strLine[0] != '[')
			continue;
		const size_t iClose = strLine.find(']');
		// Example: "[WARN]    text" gives "WARN" plus " " plus "text", because substr(10) drops
		// the tag and its padding.
		Lines.push_back(strLine.substr(1, iClose - 1) + " " + strLine.substr(10));
	}
	m_iLogRead = iStart;
	return Lines;
}

namespace
{

void PutOctal(char* pField, size_t iSize, uint64_t uiValue)
{
	// Writes iSize-1 zero-padded octal digits followed by a NUL. For example, 0644 in an 8-byte
	// field becomes "0000644".
	snprintf(pField, iSize, "%0*llo", static_cast<int>(iSize - 1), static_cast<unsigned long long>(uiValue));
}

} // namespace

// Each file becomes a 512-byte header, then its bytes, then zero padding to the next 512-byte
// boundary.
std::string MakeTar(const std::vector<std::pair<std::string, std::string>>& Files)
{
	std::string strArchive;
	for (const auto& [strName, strContent] : Files)
	{
		char Header[512] = {};
		// A name of exactly 100 bytes fills the field with no terminator, which ustar allows.
		strncpy(Header, strName.c_str(), 100);
		PutOctal(Header + 100, 8, 0644);
		PutOctal(Header + 108, 8, 0);
		PutOctal(Header + 116, 8, 0);
		PutOctal(Header + 124, 12, strContent.size());
		PutOctal(Header + 136, 12, 0);
		Header[156] = '0';
		memcpy(Header + 257, "ustar", 6);
		memcpy(Header + 263, "00", 2);
		// ustar sums the header with the checksum field set to spaces, so the field is blanked
		// before summing.
		memset(Header + 148, ' ', 8);
		unsigned int uiSum = 0;
		for (unsigned char c : Header)
			uiSum += c;
		// Writes six octal digits and a NUL, then puts a space at 155 to finish the field.
		snprintf(Header + 148, 8, "%06o", uiSum);
		Header[155] = ' ';
		strArchive.append(Header, sizeof(Header));
		strArchive += strContent;
		// For example, 13 content bytes get (512-13)%512 = 499 zero bytes; 512 bytes get none.
		strArchive.append((512 - strContent.size() % 512) % 512, '\0');
	}
	// Two all-zero 512-byte blocks mark the end of the archive.
	strArchive.append(1024, '\0');
	return strArchive;
}

} // namespace Talvex3D::Testing
