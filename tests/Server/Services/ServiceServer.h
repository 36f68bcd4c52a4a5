#pragma once

// Starts the built server with a server.xml of the test's own (the services' keys included) on
// 127.0.0.1, with the game port of the system's choosing, and waits until its services have
// started.

#include "../ServerProcess.h"

#include "../../Network/LocalPorts.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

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

	CServerProcess m_Server;
	unsigned short m_usPort = 0;
};
