#pragma once

// The game server running in this process on 127.0.0.1 on a clock the test moves: its deadlines
// and windows come when the test advances the clock, not after a real wait. The server is made,
// started, run and destroyed on a thread of its own, as the program's main thread does (a
// JavaScript machine serves only the thread that made it); Locked runs a step between two frames,
// as a script handler would run.

#include "GameClient.h"

#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Scripting/ResourceMgr.h>

#include <Engine/Clock.h>
#include <Engine/Context.h>
#include <Engine/FileSystem.h>
#include <Engine/Lockable.h>
#include <Engine/MountedPath.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

class ClockedServer : public ::testing::Test
{
  protected:
	using tSettings = std::vector<std::pair<std::string, std::string>>;

	static void SetUpTestSuite()
	{
		enet_initialize();
	}

	// A file under the server's root (resources/...), written before the start.
	void WriteFile(const std::string& strPath, const std::string& strText)
	{
		if (m_Root.empty())
		{
			m_Root = std::filesystem::temp_directory_path() /
			         ("talvex-clocked-" + std::to_string(getpid()) + "-" +
			          ::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::remove_all(m_Root);
		}
		std::filesystem::create_directories((m_Root / strPath).parent_path());
		std::ofstream(m_Root / strPath) << strText;
	}
	// A resource of one server script, in Lua when the file ends in .lua, else in JavaScript.
	void WriteResource(const std::string& strName, const std::string& strFile, const std::string& strCode)
	{
		WriteFile("resources/" + strName + "/meta.xml",
		          "<meta><script src=\"" + strFile + "\" type=\"server\" language=\"" +
		              (strFile.ends_with(".lua") ? "lua" : "javascript") + "\" /></meta>");
		WriteFile("resources/" + strName + "/" + strFile, strCode);
	}

	// Starts the server of game 1 on port 0 of 127.0.0.1 without the HTTP file server, with these
	// settings and the resources written, which it starts in this order. False when a setting is
	// refused or the start fails.
	bool StartServer(const tSettings& Settings = {}, const std::vector<std::string>& Resources = {})
	{
		if (!m_Root.empty())
		{
			auto pFileSystem = std::make_unique<Talvex3D::CFileSystem>();
			pFileSystem->Mount(new Talvex3D::CMountedPath(m_Root.c_str()));
			m_Context.SetFileSystem(std::move(pFileSystem));
			// Published as the program's context: the HTTP file server serves the "htdocs" of its
			// root, where resources copy their client files.
			m_Context.Initialise();
		}
		std::promise<bool> Started;
		std::future<bool> bStarted = Started.get_future();
		m_Thread = std::thread([&, Resources, Started = std::move(Started)]() mutable {
			auto pServer = std::make_unique<Talvex3D::CRovikServer>(&m_Context, m_Clock);
			pServer->GetIdentity().m_iGameId = 1;
			pServer->m_AcceptedGameIds = {1};
			bool bStart = pServer->SetSetting("port", "0") && pServer->SetSetting("httpserver", "false") &&
			              pServer->SetSetting("bindip", "127.0.0.1");
			for (const auto& [strKey, strValue] : Settings)
				bStart = bStart && pServer->SetSetting(strKey.c_str(), strValue.c_str());
			if (!Resources.empty())
			{
				pServer->GetScripts().GetResourceMgr()->RefreshResources(false);
				pServer->m_ResourcesToStart = Resources;
			}
			bStart = bStart && pServer->StartServer();
			if (bStart)
				m_pServer = pServer.get();
			Started.set_value(bStart);
			if (bStart)
				pServer->MainLoop();
		});
		m_bStarted = bStarted.get();
		return m_bStarted;
	}

	void TearDown() override
	{
		if (m_bStarted)
			m_pServer->GetConsole().QueueLine("quit");
		if (m_Thread.joinable())
			m_Thread.join();
		if (!m_Root.empty())
			std::filesystem::remove_all(m_Root);
	}

	// Connects and sends the handshake; true once it was accepted (packet 2).
	bool Handshake(TestClient::CGameClient& client, const std::string& strNick)
	{
		TestClient::tHandshake handshake;
		handshake.m_strNick = strNick;
		if (!client.Connect(m_pServer->GetSettings().m_usPort))
			return false;
		client.Send(1, handshake.Build());
		return client.WaitForPacket(2);
	}
	// Handshake and the answer to the file list: admitted, and joining until it reports ready.
	bool Admit(TestClient::CGameClient& client, const std::string& strNick)
	{
		if (!Handshake(client, strNick))
			return false;
		client.Send(149, TestClient::CBytes().U32(0));
		return true;
	}
	bool Join(TestClient::CGameClient& client, const std::string& strNick)
	{
		if (!Admit(client, strNick))
			return false;
		client.Send(3);
		return client.WaitForPacket(15);
	}

	template <typename F> auto Locked(F step)
	{
		Talvex3D::CLockable::CLock lock(&m_pServer->GetFrame().GetMutex());
		return step();
	}

	Talvex3D::Context m_Context;
	Talvex3D::CManualClock m_Clock;
	// Made and destroyed on m_Thread; set while it runs.
	Talvex3D::CRovikServer* m_pServer = nullptr;
	bool m_bStarted = false;
	std::thread m_Thread;
	std::filesystem::path m_Root;
};
