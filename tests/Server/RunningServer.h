#pragma once

// A fixture that starts the built server on a port of the system's choosing (127.0.0.1 only) and
// drives it with real game clients.

#include "GameClient.h"
#include "ServerProcess.h"

#include <Engine/MD5Hash.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

class RunningServer : public ::testing::Test
{
  protected:
	static void SetUpTestSuite()
	{
		enet_initialize();
	}

	// The served game written into server.xml.
	std::string m_strGame = "rovik:iii";
	// Whether the HTTP file server runs (its port then belongs in the body).
	bool m_bHttpServer = false;

	// Starts the server with these elements in server.xml (after the port, address and game);
	// with INPUT_PIPE the test writes console lines. Returns once the start-up is over: the
	// broadcasts it makes (the console client's flags) would otherwise reach a client that
	// connected in the meantime.
	bool StartServer(const std::string& strBody = "", std::vector<std::string> arguments = {},
	                 CServerProcess::eInput input = CServerProcess::INPUT_CLOSED)
	{
		m_Server.WriteFile("server.xml", "<server>\n<game>" + m_strGame +
		                                     "</game>\n<port>0</port>\n<bindip>127.0.0.1</bindip>\n"
		                                     "<httpserver>" +
		                                     (m_bHttpServer ? "true" : "false") + "</httpserver>\n" + strBody +
		                                     "\n</server>\n");
		if (input == CServerProcess::INPUT_CLOSED)
			arguments.insert(arguments.begin(), "-noinput");
		if (!m_Server.Start(arguments, input) ||
		    !m_Server.WaitForOutput("Server is now listening on port", m_StartLimit) ||
		    !m_Server.WaitForOutput("Resources loaded", m_StartLimit))
			return false;
		std::smatch match;
		const std::string strOutput = m_Server.GetOutput();
		if (!std::regex_search(strOutput, match, std::regex("listening on port ([0-9]+) max players")))
			return false;
		m_usPort = static_cast<unsigned short>(std::stoi(match[1]));
		return m_usPort != 0;
	}

	// A resource of one server script, in Lua when the file ends in .lua, in Squirrel when it ends
	// in .nut, else in JavaScript.
	void WriteResource(const std::string& strName, const std::string& strFile, const std::string& strCode)
	{
		const char* szLanguage = strFile.ends_with(".lua")   ? "lua"
		                         : strFile.ends_with(".nut") ? "squirrel"
		                                                     : "javascript";
		m_Server.WriteFile("resources/" + strName + "/meta.xml", "<meta><script src=\"" + strFile +
		                                                             "\" type=\"server\" language=\"" + szLanguage +
		                                                             "\" /></meta>");
		m_Server.WriteFile("resources/" + strName + "/" + strFile, strCode);
	}

	// Console lines as the server prints them into a pipe: the text and its line end, without
	// colour codes (the level shows only at a terminal and in the log file).
	static std::string Info(const std::string& strText)
	{
		return strText + "\n";
	}
	static std::string Warn(const std::string& strText)
	{
		return strText + "\n";
	}
	size_t CountOutput(const std::string& strText)
	{
		const std::string strOutput = m_Server.GetOutput();
		size_t count = 0;
		for (size_t at = strOutput.find(strText); at != std::string::npos; at = strOutput.find(strText, at + 1))
			++count;
		return count;
	}

	// Waits until the output holds the text at least `count` times: lines the server printed
	// before it sent a packet may reach the test after the packet.
	bool WaitForCount(const std::string& strText, size_t count)
	{
		const auto deadline = std::chrono::steady_clock::now() + TestClient::WAIT_LIMIT;
		while (CountOutput(strText) < count && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		return CountOutput(strText) >= count;
	}

	// Connects and sends the handshake; true once packet 2 (accepted) arrived.
	bool Admit(TestClient::CGameClient& client, const TestClient::tHandshake& handshake = {})
	{
		if (!client.Connect(m_usPort))
			return false;
		client.Send(1, handshake.Build());
		return client.WaitForPacket(2);
	}

	// Answers the file list (with these digests, or none) and reports ready; true once packet 15
	// (join complete) arrived.
	bool Join(TestClient::CGameClient& client, const std::vector<std::vector<uint8_t>>& digests = {})
	{
		TestClient::CBytes answer;
		answer.U32(uint32_t(digests.size()));
		for (const std::vector<uint8_t>& digest : digests)
			answer.Raw(digest);
		const size_t from = client.m_Received.size();
		client.Send(149, answer);
		client.Send(3);
		return client.WaitFor([&] { return client.Find(15, from) != nullptr || client.m_bDisconnected; }) &&
		       client.Find(15, from) != nullptr;
	}

	bool AdmitAndJoin(TestClient::CGameClient& client, const std::string& strNick)
	{
		TestClient::tHandshake handshake;
		handshake.m_strNick = strNick;
		return Admit(client, handshake) && Join(client);
	}

	// One call made in each language and the text its script sees: "ok" or the error, without the
	// place Lua puts before it. The statement is the same in the three languages unless Lua has
	// its own (a function literal, a call with another 'this').
	struct tSeenCase
	{
		const char* m_szStatement;
		const char* m_szSeen;
		const char* m_szLua = nullptr;
	};

	// Starts a server whose resources lua, js and sq make every call in turn and checks what each
	// saw. Every language has ped (a ped), veh (a vehicle) and console (the console client); in Lua
	// "null" is nil and ped, veh and console call their methods with '.' (realPed, realVeh and
	// realConsole are the objects themselves).
	void ExpectSeenInEveryLanguage(const std::vector<tSeenCase>& Cases)
	{
		std::string strLua =
		    "local null = nil\nlocal function try(i, f) local ok, e = pcall(f) "
		    "io.write('lua ', i, ' ', ok and 'ok' or (e:gsub('^[^:]*:%d+: ', '')), '\\n') io.flush() end\n"
		    "local function proxy(o) return setmetatable({}, {__index = function(_, k) local v = o[k] "
		    "if type(v) == 'function' then return function(...) return v(o, ...) end end return v end, "
		    "__newindex = function(_, k, v) o[k] = v end}) end\n"
		    "local realPed = rovik.createPed(7)\nlocal realVeh = rovik.createVehicle(90)\n"
		    "local realConsole = getConsole()\nlocal ped, veh, console = proxy(realPed), proxy(realVeh), "
		    "proxy(realConsole)\n";
		std::string strJS = "function attempt(i, f) { try { f(); console.log('js ' + i + ' ok'); } "
		                    "catch (e) { console.log('js ' + i + ' ' + e.message); } }\n"
		                    "const ped = rovik.createPed(7), veh = rovik.createVehicle(90);\n"
		                    "const theConsole = getConsole();\n";
		std::string strSquirrel = "function attempt(i, f) { try { f(); print(\"sq \" + i + \" ok\"); } "
		                          "catch (e) { print(\"sq \" + i + \" \" + e); } }\n"
		                          "local ped = rovik.createPed(7), veh = rovik.createVehicle(90);\n"
		                          "local console = getConsole();\n";
		for (size_t i = 0; i < Cases.size(); i++)
		{
			const std::string strIndex = std::to_string(i);
			const std::string strStatement = Cases[i].m_szStatement;
			const char* szLua = Cases[i].m_szLua != nullptr ? Cases[i].m_szLua : Cases[i].m_szStatement;
			strLua += "try(" + strIndex + ", function() " + szLua + " end)\n";
			// JavaScript's console is its log, so its console client goes by another name.
			strJS += "attempt(" + strIndex + ", function() { " +
			         std::regex_replace(strStatement, std::regex("\\bconsole\\b"), "theConsole") + "; });\n";
			strSquirrel += "attempt(" + strIndex + ", function() { " + strStatement + "; });\n";
		}
		WriteResource("lua", "main.lua", strLua);
		WriteResource("js", "main.js", strJS);
		WriteResource("sq", "main.nut", strSquirrel);
		ASSERT_TRUE(StartServer("<resources><resource src=\"lua\"/><resource src=\"js\"/><resource src=\"sq\"/>"
		                        "</resources>"));
		const std::string strLast = " " + std::to_string(Cases.size() - 1) + " ";
		for (const char* szLanguage : {"lua", "js", "sq"})
			ASSERT_TRUE(m_Server.WaitForOutput(szLanguage + strLast)) << m_Server.GetOutput();
		for (size_t i = 0; i < Cases.size(); i++)
		{
			SCOPED_TRACE(Cases[i].m_szStatement);
			for (const char* szLanguage : {"lua", "js", "sq"})
				EXPECT_EQ(
				    CountOutput(std::string(szLanguage) + " " + std::to_string(i) + " " + Cases[i].m_szSeen + "\n"), 1u)
				    << szLanguage;
		}
	}

	static std::vector<uint8_t> MD5(const std::string& strContent)
	{
		Talvex3D::CMD5Hash hash;
		hash.AddBytes(reinterpret_cast<const unsigned char*>(strContent.data()), strContent.size());
		std::vector<uint8_t> digest(Talvex3D::CMD5Hash::DigestSize);
		hash.Final(digest.data());
		return digest;
	}

	CServerProcess m_Server;
	unsigned short m_usPort = 0;
	// How long StartServer waits for each step of the start (a huge configuration takes longer);
	// generous for a loaded machine, as the wait ends with the line.
	std::chrono::milliseconds m_StartLimit = std::chrono::seconds(30);
};
