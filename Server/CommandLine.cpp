/*
 * Fills a tCommandLine from the process arguments: the two flag options set booleans, and each
 * value option stores the argument after it and steps over that argument.
 */
#include <Server/CommandLine.h>

#include <strings.h>

namespace Talvex3D
{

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
			m_strPort = szValue;
		else if (strcasecmp(szOption, "-httpport") == 0)
			m_strHTTPPort = szValue;
		else if (strcasecmp(szOption, "-rconport") == 0)
			m_strRConPort = szValue;
		else if (strcasecmp(szOption, "-maxplayers") == 0)
			m_strMaxPlayers = szValue;
		else if (strcasecmp(szOption, "-bindip") == 0)
			m_strBindIP = szValue;
		else
			continue;
		// Steps over the consumed value, so "-port -config" sets the port to "-config" and no
		// config path is read.
		i++;
	}
}

} // namespace Talvex3D
