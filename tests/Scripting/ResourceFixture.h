#pragma once

#include <Scripting/Resource.h>
#include <Scripting/ResourceMgr.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Context.h>
#include <Engine/FileSystem.h>
#include <Engine/MountedPath.h>
#include <Engine/Scripting.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Talvex3D::Testing
{

// What the test machines saw: one line per script run ("Lua freeroam/main.lua: <source>") and
// the environments alive.
struct tScriptRecord
{
	std::vector<std::string> m_Runs;
	int m_iLiveEnvironments = 0;
	int m_iCollections = 0;
};

// A script function that logs "<text>" with its plain arguments at info level, and can veto the
// event it handles.
class CLoggingFunction : public CFunction
{
  public:
	CLoggingFunction(std::string strText, bool bPrevent) : m_strText(std::move(strText)), m_bPrevent(bPrevent)
	{
	}
	bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override;

	std::string m_strText;
	bool m_bPrevent;
	// Run during the call, after the log line.
	std::function<void()> m_Action;
};

// A stand-in language: running a file records it, then obeys the file's lines:
//   fail                  the run fails
//   on <Event> [prevent]  adds a handler owned by the resource that logs "<resource>: <Event>"
//                         (and prevents the default)
//   command <name>        adds a command of the resource
//   timer                 adds a timer of the resource (an hour)
class CTestEnvironment : public CScriptEnvironment
{
  public:
	CTestEnvironment(const char* szVM, tScriptRecord& Record) : m_szVM(szVM), m_Record(Record)
	{
		m_Record.m_iLiveEnvironments++;
	}
	~CTestEnvironment() override
	{
		m_Record.m_iLiveEnvironments--;
	}

	void Destroy() override
	{
		delete this;
	}
	bool DoFile(Stream* pStream, const char* szName) override;

  private:
	const char* m_szVM;
	tScriptRecord& m_Record;
};

class CTestVM : public CScriptingVM
{
  public:
	CTestVM(CScripting* pScripting, const char* szName, tScriptRecord& Record)
	    : CScriptingVM(pScripting), m_szName(szName), m_Record(Record)
	{
	}

	bool DefineClasses() override
	{
		return true;
	}
	void CollectGarbage() override
	{
		m_Record.m_iCollections++;
	}
	CScriptEnvironment* CreateEnvironment(const char* szName) override;

	// Makes CreateEnvironment fail, as a machine out of memory would.
	bool m_bRefuse = false;

  private:
	const char* m_szName;
	tScriptRecord& m_Record;
};

// A fresh server directory per test, mounted as the file system's root, with a context that logs
// into a file beside it, and a resource manager over it.
class ResourceTest : public testing::Test
{
  protected:
	void SetUp() override;
	void TearDown() override;

	// Builds the manager; with bServerSide it reads sizes and CRC-32s and fills the htdocs cache.
	void MakeManager(bool bServerSide = true, bool bWithJS = false);
	CTestVM* AddVM(const char* szName);

	// Writes a file under the server directory, making the folders on the way.
	void WriteFile(const std::string& strPath, const std::string& strContent);
	std::string ReadFile(const std::string& strPath);
	// A folder resource with that meta.xml body (inside <meta>) and files.
	void WriteResource(const std::string& strPath, const std::string& strMeta,
	                   const std::vector<std::pair<std::string, std::string>>& Files = {});

	// Log lines written since the last call, as "INFO text", "WARN text", "ERROR text".
	std::vector<std::string> TakeLog();

	CResource* Find(const char* szName)
	{
		return m_pManager->FindResourceByName(szName);
	}

	std::filesystem::path m_Directory;
	std::filesystem::path m_Root;
	std::unique_ptr<Context> m_pContext;
	std::unique_ptr<CResourceMgr> m_pManager;
	tScriptRecord m_Record;
	size_t m_iLogRead = 0;
};

// A ustar archive of the files, as tar writes it.
std::string MakeTar(const std::vector<std::pair<std::string, std::string>>& Files);

} // namespace Talvex3D::Testing
