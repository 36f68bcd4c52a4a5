/*
 * Tests the game resource manager on the server side. Each test gets its own temporary server
 * directory with a resources folder, and a CNetGameResourceMgr built over a Context whose file
 * system is mounted at that directory, with the network-handler natives and the Lua machine
 * registered. The fixture helpers write resource folders, rescan, and start, stop or deliver
 * packets while keeping the captured log for later checks. The tests cover: maps of a starting
 * resource reaching the element manager; handlers leaving with their resource, even when that
 * resource is stopped from inside its own handler; shutdown order; and the element "resource"
 * property.
 */
#include "../Engine/LogCapture.h"

#include <Multiplayer/ElementNatives.h>
#include <Multiplayer/Manager.h>
#include <Multiplayer/NetGameResourceMgr.h>
#include <Multiplayer/NetObject.h>
#include <Multiplayer/NetObjectMgr.h>
#include <Multiplayer/NetworkHandlers.h>

#include <Scripting/EventHandlers.h>
#include <Scripting/Resource.h>

#include <LuaScripting/LuaScripting.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Context.h>
#include <Engine/ElementChunk.h>
#include <Engine/FileSystem.h>
#include <Engine/MemoryStream.h>
#include <Engine/MountedPath.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace Talvex3D::Testing
{
namespace
{

// An element manager that notes the maps it is given.
class CRecordingManager : public CManager
{
  public:
	// Records the resource together with the model attribute of the vehicle element that
	// FindElement returns, or an empty string when there is no vehicle or no model. It returns
	// m_bAccept so that a test can make the game refuse the map.
	bool LoadMap(const CElementChunk* pMap, CResource* pResource) override
	{
		const CElementChunk* pVehicle = pMap->FindElement("vehicle");
		m_Maps.push_back({pResource, pVehicle != nullptr && pVehicle->Attribute("model") != nullptr
		                                 ? pVehicle->Attribute("model")
		                                 : ""});
		return m_bAccept;
	}

	// One pair per LoadMap call, in call order.
	std::vector<std::pair<CResource*, std::string>> m_Maps;
	bool m_bAccept = true;
};

// A server directory with a resources folder, and a game resource manager with the Lua machine
// and the network-handler natives over it.
class NetGameResources : public testing::Test
{
  protected:
	void SetUp() override
	{
		// The process id and test name in the directory name keep concurrent runs and separate
		// tests apart, and remove_all clears anything a crashed earlier run left behind.
		m_Root =
		    std::filesystem::temp_directory_path() / ("talvex-netgame-" + std::to_string(getpid()) + "-" +
		                                              testing::UnitTest::GetInstance()->current_test_info()->name());
		std::filesystem::remove_all(m_Root);
		std::filesystem::create_directories(m_Root / "resources");
		m_pContext = std::make_unique<Context>();
		m_pContext->Initialise("");
		auto pFileSystem = std::make_unique<CFileSystem>();
		// Paths such as "resources/<name>/meta.xml" are resolved under m_Root through this mount.
		pFileSystem->Mount(new CMountedPath(m_Root.c_str()));
		m_pContext->SetFileSystem(std::move(pFileSystem));

		m_pManager = std::make_unique<CNetGameResourceMgr>(m_pContext.get());
		m_pManager->SetServerSide(true);
		// With the sender passed, script handlers take the client as their first argument; Deliver
		// passes none, so the Lua handlers print "nil".
		m_pManager->GetNetworkHandlers()->SetPassSender(true);
		m_pManager->GetNetworkHandlers()->RegisterFunctions(&m_pManager->GetScripting()->m_Global);
		CLuaScripting* pLua = RegisterLuaVM(m_pManager->GetScripting());
		ASSERT_NE(pLua, nullptr);
		ASSERT_TRUE(pLua->DefineClasses());
	}
	void TearDown() override
	{
		// Stopping resources at manager destruction may log, so the output is swallowed. The
		// context is reset only afterwards, because the manager was built over it.
		Testing::CLogCapture Capture;
		m_pManager.reset();
		Capture.Take();
		m_pContext.reset();
		std::filesystem::remove_all(m_Root);
	}

	void WriteFile(const std::string& strPath, const std::string& strContent)
	{
		const std::filesystem::path Path = m_Root / strPath;
		std::filesystem::create_directories(Path.parent_path());
		std::ofstream(Path, std::ios::binary) << strContent;
	}

	// A folder resource with the meta.xml body and files, found by a scan.
	CResource* AddResource(const std::string& strName, const std::string& strMeta,
	                       const std::vector<std::pair<std::string, std::string>>& Files)
	{
		WriteFile("resources/" + strName + "/meta.xml", "<meta>\n" + strMeta + "\n</meta>\n");
		for (const auto& [strFile, strContent] : Files)
			WriteFile("resources/" + strName + "/" + strFile, strContent);
		Testing::CLogCapture Capture;
		// The scan output is discarded. FindResourceByName returns nullptr if the scan did not
		// accept the folder, which callers assert against.
		m_pManager->RefreshResources(false);
		Capture.Take();
		return m_pManager->FindResourceByName(strName.c_str());
	}
	CResource* AddLuaResource(const std::string& strName, const std::string& strSource)
	{
		return AddResource(strName, R"(<script src="main.lua" type="server" language="lua" />)",
		                   {{"main.lua", strSource}});
	}

	bool Start(CResource* pResource)
	{
		Testing::CLogCapture Capture;
		// The log is kept in m_strLog so that failed expectations can print it and Logged can
		// search it.
		bool bStarted = pResource->Start();
		m_strLog = Capture.Take();
		return bStarted;
	}
	bool Stop(CResource* pResource)
	{
		Testing::CLogCapture Capture;
		bool bStopped = pResource->Stop(false);
		m_strLog = Capture.Take();
		return bStopped;
	}

	// Packet 11's payload, with no sending client.
	bool Deliver(std::vector<uint8_t> Payload)
	{
		// Delivery runs with no client. The result is false when no handler is bound to the name,
		// as the last Deliver in AStoppedResourceLosesItsNetworkHandlers shows.
		auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(Payload.data(), Payload.size(), true, false));
		Testing::CLogCapture Capture;
		bool bRan = m_pManager->GetNetworkHandlers()->ProcessNetworkEvent(nullptr, pStream, nullptr);
		m_strLog = Capture.Take();
		return bRan;
	}

	bool Logged(const std::string& strText) const
	{
		return m_strLog.find(strText) != std::string::npos;
	}

	std::filesystem::path m_Root;
	std::unique_ptr<Context> m_pContext;
	std::unique_ptr<CNetGameResourceMgr> m_pManager;
	std::string m_strLog;
};

// "ping" with the value 7.
const std::vector<uint8_t> Ping = {4, 'p', 'i', 'n', 'g', 1, 4, 7, 0, 0, 0};

TEST_F(NetGameResources, MapsOfAStartingResourceGoToTheElementManager)
{
	// The map file holds one vehicle with model "130", which the recording manager must report.
	CResource* pWorld = AddResource("world", R"(<map src="world.map" type="server" />)",
	                                {{"world.map", R"(<map><vehicle model="130" /></map>)"}});
	ASSERT_NE(pWorld, nullptr);

	// Without a game every map is accepted and nothing is made.
	EXPECT_TRUE(Start(pWorld)) << m_strLog;
	// Each Stop is needed before the next Start, so every start passes through LoadMap again.
	EXPECT_TRUE(Stop(pWorld));
	CManager Plain;
	m_pManager->SetManager(&Plain);
	EXPECT_TRUE(Start(pWorld)) << m_strLog;
	EXPECT_TRUE(Stop(pWorld));

	CRecordingManager Recording;
	m_pManager->SetManager(&Recording);
	EXPECT_TRUE(Start(pWorld)) << m_strLog;
	ASSERT_EQ(Recording.m_Maps.size(), 1u);
	EXPECT_EQ(Recording.m_Maps[0], std::make_pair(pWorld, std::string("130")));
	EXPECT_TRUE(Stop(pWorld));

	// A map the game refuses fails the start.
	Recording.m_bAccept = false;
	// The refused map fails the start, and the resource stays stopped.
	EXPECT_FALSE(Start(pWorld));
	EXPECT_FALSE(pWorld->IsStarted());
	m_pManager->SetManager(nullptr);
}

TEST_F(NetGameResources, AStoppedResourceLosesItsNetworkHandlers)
{
	CResource* pPinger = AddLuaResource("pinger", R"(
		addNetworkHandler("ping", function(client, n) print("pinger got " .. n .. " from " .. tostring(client)) end)
	)");
	CResource* pOther = AddLuaResource("other", R"(
		addNetworkHandler("ping", function(client, n) print("other got " .. n) end)
	)");
	ASSERT_TRUE(Start(pPinger)) << m_strLog;
	ASSERT_TRUE(Start(pOther)) << m_strLog;
	CNetworkHandlers* pTable = m_pManager->GetNetworkHandlers();
	// There is one handler per resource, both bound to "ping".
	EXPECT_EQ(pTable->GetHandlerCount(), 2u);

	EXPECT_TRUE(Deliver(Ping));
	EXPECT_TRUE(Logged("pinger got 7 from nil")) << m_strLog;
	EXPECT_TRUE(Logged("other got 7")) << m_strLog;

	EXPECT_TRUE(Stop(pPinger));
	// Stopping pinger drops only its own handler, and the other resource's handler still receives
	// the packet.
	EXPECT_EQ(pTable->GetHandlerCount(), 1u);
	EXPECT_TRUE(Deliver(Ping));
	EXPECT_FALSE(Logged("pinger got")) << m_strLog;
	EXPECT_TRUE(Logged("other got 7")) << m_strLog;

	EXPECT_TRUE(Stop(pOther));
	EXPECT_FALSE(Deliver(Ping));
	EXPECT_TRUE(Logged("Network event ping not bound serverside")) << m_strLog;
}

// A handler of a resource that stops that resource while it runs, and notes what became of itself.
class CStoppingHandler : public CNetworkHandler
{
  public:
	// These flags live in the test, not the handler, so they can still be read after the handler
	// has been deleted.
	struct tSeen
	{
		bool m_bRemovedDuring = false;
		bool m_bDeletedDuring = false;
		bool m_bDeleted = false;
	};

	// The handler is registered under the hash of the four characters "ping", so the Ping payload
	// reaches it.
	CStoppingHandler(CResource* pResource, tSeen& Seen)
	    : CNetworkHandler(pResource, CNetworkHandlers::GetNameHash("ping", 4)), m_Seen(Seen)
	{
	}
	~CStoppingHandler() override
	{
		m_Seen.m_bDeleted = true;
	}
	void Execute(CBaseObject*, const char*, const CArgumentArray&) override
	{
		// The handler stops its own resource mid-delivery and then records its state. The test
		// expects it to be marked removed but not yet deleted, so the object still exists for
		// these writes; deletion follows once the delivery ends.
		GetResource()->Stop(false);
		m_Seen.m_bRemovedDuring = IsRemoved();
		m_Seen.m_bDeletedDuring = m_Seen.m_bDeleted;
	}

  private:
	tSeen& m_Seen;
};

TEST_F(NetGameResources, AResourceStoppedByItsOwnHandlerLosesItWhenTheDeliveryEnds)
{
	CResource* pPinger = AddLuaResource("pinger", "");
	ASSERT_TRUE(Start(pPinger)) << m_strLog;
	CStoppingHandler::tSeen Seen;
	m_pManager->GetNetworkHandlers()->AddHandler(new CStoppingHandler(pPinger, Seen));

	EXPECT_TRUE(Deliver(Ping));
	EXPECT_FALSE(pPinger->IsStarted());
	EXPECT_TRUE(Seen.m_bRemovedDuring) << "marked while it runs";
	EXPECT_FALSE(Seen.m_bDeletedDuring);
	EXPECT_TRUE(Seen.m_bDeleted) << "deleted once the delivery ended";
	EXPECT_EQ(m_pManager->GetNetworkHandlers()->GetHandlerCount(), 0u);
}

// The resources stop before the handler table goes (a memory checker sees the difference).
TEST_F(NetGameResources, StopHandlersMayStillUseTheNetworkHandlersAtShutdown)
{
	// The stop handler changes the handler table while the manager is being destroyed. The test
	// only checks that no script error is logged.
	CResource* pPinger = AddLuaResource("pinger", R"(
		addNetworkHandler("ping", function() end)
		addEventHandler("OnResourceStop", function()
			removeNetworkHandler("ping")
			addNetworkHandler("late", function() end)
		end)
	)");
	ASSERT_TRUE(Start(pPinger)) << m_strLog;
	Testing::CLogCapture Capture;
	m_pManager.reset();
	const std::string strLog = Capture.Take();
	EXPECT_EQ(strLog.find("SCRIPT ERROR"), std::string::npos) << strLog;
}

// Calls a property's getter (no value) or setter (with the value) on the object.
struct tPropertyCall
{
	// Whether the getter or setter returned true.
	bool m_bSucceeded;
	// The GetError text, only when the call failed; otherwise empty.
	std::string m_strError;
	// The first return value if it is an object, else nullptr.
	CBaseObject* m_pObject;
};
tPropertyCall CallProperty(const ReflectedProperty* pProperty, CBaseObject* pThis, CArgument* pValue = nullptr)
{
	CArgumentArray Arguments;
	Arguments.Push(pValue);
	CNativeState State;
	State.m_pArguments = &Arguments;
	State.SetThis(pThis);
	// A given value selects the setter and no value selects the getter. The argument count passed
	// is the array's count after the push.
	const ScriptFunction& Function = pValue != nullptr ? pProperty->m_Setter : pProperty->m_Getter;
	tPropertyCall Call;
	Call.m_bSucceeded = Function.Call(&State, static_cast<int>(Arguments.GetCount()), pProperty->m_pUser);
	Call.m_strError = Call.m_bSucceeded ? "" : GetError();
	CArgument* pResult = State.m_RVal.Get(0);
	Call.m_pObject = pResult != nullptr && pResult->IsObject() ? pResult->ToObject() : nullptr;
	return Call;
}

TEST_F(NetGameResources, AScriptCanGiveAnElementToAResource)
{
	CResource* pOwner = AddLuaResource("owner", "");
	EventHandlers::CEventHandlers Events{nullptr};
	CNetObjectMgr Manager(&Events, true, nullptr, nullptr);
	ReflectedNamespace Global{"global"};
	const ReflectedProperty* pResource =
	    RegisterElementFunctions(&Global, &Manager, nullptr).m_pElementClass->GetProperty("resource");
	Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(new CNetObject(&Manager));

	// The element is given to pOwner, and the getter and GetResource must both report it.
	EXPECT_TRUE(CallProperty(pResource, pElement, CArgument::Create(pOwner)).m_bSucceeded);
	EXPECT_EQ(CallProperty(pResource, pElement).m_pObject, pOwner);
	EXPECT_EQ(pElement->GetResource(), pOwner);
	// A non-resource object is refused with this exact message.
	EXPECT_EQ(CallProperty(pResource, pElement, CArgument::Create(pElement.Get())).m_strError,
	          "Expected Resource for argument 1");
	// Nil clears the element's resource.
	EXPECT_TRUE(CallProperty(pResource, pElement, CArgument::Create(ARGUMENT_NIL)).m_bSucceeded);
	EXPECT_EQ(pElement->GetResource(), nullptr);
}

} // namespace
} // namespace Talvex3D::Testing
