#pragma once

#include <optional>
#include <string>

namespace Talvex3D
{

// The options of the server's command line. Only the options that were given override the
// configuration.
//
//   -config <path>      configuration file instead of "server.xml"
//   -port <n>           game (UDP) port          -httpport <n>    HTTP server port
//   -rconport <n>       remote console port      -maxplayers <n>  maximum number of players
//   -bindip <address>   address the game host and the HTTP server bind to
//   -noinput            no console input thread  -dumpdoc         run "/dumpdoc" after start
struct tCommandLine
{
	std::string m_strConfigPath = "server.xml";
	// The values as given: the server's settings check them (CServerSettings::Set).
	std::optional<std::string> m_strPort;
	std::optional<std::string> m_strHTTPPort;
	std::optional<std::string> m_strRConPort;
	std::optional<std::string> m_strMaxPlayers;
	std::optional<std::string> m_strBindIP;
	bool m_bDumpDoc = false;
	bool m_bNoInput = false;

	// Every argument, the program name included, is examined in order. Option names ignore
	// letter case; an option with a value takes the next argument as it is (even one beginning
	// with "-"); unknown arguments are ignored and an option at the end without its value has no
	// effect.
	void Parse(int argc, const char* const* argv);
};

} // namespace Talvex3D
