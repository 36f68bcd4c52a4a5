#include <Server/CommandLine.h>

#include <cstdlib>
#include <strings.h>

namespace Talvex3D
{

static int32_t ToNumber(const char* szText)
{
	return static_cast<int32_t>(strtol(szText, nullptr, 10));
}

void tCommandLine::Parse(int argc, const char* const* argv)
{
	for (int i = 0; i < argc; i++)
	{
		const char* szOption = argv[i];
		if (strcasecmp(szOption, "-noinput") == 0)
		{
			m_bNoInput = true;
			continue;
		}
		if (strcasecmp(szOption, "-dumpdoc") == 0)
		{
			m_bDumpDoc = true;
			continue;
		}
		if (i + 1 >= argc)
			continue;
		const char* szValue = argv[i + 1];
		if (strcasecmp(szOption, "-config") == 0)
			m_strConfigPath = szValue;
		else if (strcasecmp(szOption, "-port") == 0)
			m_usPort = static_cast<uint16_t>(ToNumber(szValue));
		else if (strcasecmp(szOption, "-httpport") == 0)
			m_usHTTPPort = static_cast<uint16_t>(ToNumber(szValue));
		else if (strcasecmp(szOption, "-rconport") == 0)
			m_usRConPort = static_cast<uint16_t>(ToNumber(szValue));
		else if (strcasecmp(szOption, "-maxplayers") == 0)
			m_iMaxPlayers = ToNumber(szValue);
		else if (strcasecmp(szOption, "-bindip") == 0)
			m_strBindIP = std::string(szValue).substr(0, 63);
		else
			continue;
		i++;
	}
}

} // namespace Talvex3D
