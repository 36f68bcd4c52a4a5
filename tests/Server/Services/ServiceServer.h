#pragma once

// Starts the built server with a server.xml of the test's own (the services' keys included) on
// 127.0.0.1, with the game port of the system's choosing, and waits until its services have
// started.

#include "../ServerProcess.h"

#include "../../Network/LocalPorts.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class ServiceServer : public ::testing::Test
{
  protected:
	// strBody: the keys after the game, port and address. True once the resources have started.
	bool StartServer(const std::string& strBody)
	{
		m_Server.WriteFile("server.xml",
		                   "<server>\n<game>rovik:iii</game>\n<port>0</port>\n<bindip>127.0.0.1</bindip>\n" + strBody +
		                       "\n</server>\n");
		if (!m_Server.Start({"-noinput"}, CServerProcess::INPUT_CLOSED) || !m_Server.WaitForOutput("Resources loaded"))
			return false;
		std::smatch Match;
		const std::string strOutput = m_Server.GetOutput();
		if (!std::regex_search(strOutput, Match, std::regex("listening on port ([0-9]+) max players")))
			return false;
		m_usPort = static_cast<unsigned short>(std::stoi(Match[1]));
		return m_usPort != 0;
	}

	static std::string Key(const std::string& strName, const std::string& strValue)
	{
		return "<" + strName + ">" + strValue + "</" + strName + ">\n";
	}

	// Waits (at most 15 s) until the server has taken each of these connections to its port usPort
	// off the listener's queue: it holds the connection, or has ended it already.
	bool WaitUntilTaken(unsigned short usPort, const std::vector<int>& Sockets)
	{
		const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(15);
		for (;;)
		{
			const std::set<unsigned short> Held = HeldPeerPorts(usPort);
			size_t iTaken = 0;
			for (int iSocket : Sockets)
			{
				sockaddr_in Own = {};
				socklen_t iLength = sizeof(Own);
				pollfd Ended = {iSocket, POLLIN, 0};
				iTaken += (getsockname(iSocket, reinterpret_cast<sockaddr*>(&Own), &iLength) == 0 &&
				           Held.contains(ntohs(Own.sin_port))) ||
				          (poll(&Ended, 1, 0) == 1 && (Ended.revents & (POLLIN | POLLHUP | POLLERR)) != 0);
			}
			if (iTaken == Sockets.size())
				return true;
			if (std::chrono::steady_clock::now() >= End)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
	}

	CServerProcess m_Server;
	unsigned short m_usPort = 0;

  private:
	// The peers' ports of the TCP connections to usPort that the server process holds.
	std::set<unsigned short> HeldPeerPorts(unsigned short usPort) const
	{
		const std::string strProcess = "/proc/" + std::to_string(m_Server.GetPid());
		std::set<std::string> Inodes;
		std::error_code Error;
		for (const auto& Entry : std::filesystem::directory_iterator(strProcess + "/fd", Error))
		{
			const std::string strLink = std::filesystem::read_symlink(Entry.path(), Error).string();
			if (strLink.starts_with("socket:[") && strLink.ends_with("]"))
				Inodes.insert(strLink.substr(8, strLink.size() - 9));
		}
		std::set<unsigned short> Ports;
		for (const char* szTable : {"/net/tcp", "/net/tcp6"})
		{
			std::ifstream Table(strProcess + szTable);
			std::string strLine;
			std::getline(Table, strLine);
			while (std::getline(Table, strLine))
			{
				// sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
				std::istringstream Fields(strLine);
				std::string strSlot, strLocal, strRemote, strState, strQueues, strTimer, strRetransmits, strUid,
				    strTimeout, strInode;
				Fields >> strSlot >> strLocal >> strRemote >> strState >> strQueues >> strTimer >> strRetransmits >>
				    strUid >> strTimeout >> strInode;
				if (strLocal.size() > 5 && strRemote.size() > 5 && Inodes.contains(strInode) &&
				    std::stoul(strLocal.substr(strLocal.size() - 4), nullptr, 16) == usPort)
					Ports.insert(
					    static_cast<unsigned short>(std::stoul(strRemote.substr(strRemote.size() - 4), nullptr, 16)));
			}
		}
		return Ports;
	}
};
