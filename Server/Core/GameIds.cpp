#include <Server/Core/GameIds.h>

#include <strings.h>

namespace Talvex3D
{

// One name per game id; empty where no game is served.
static const char s_rgszGameNames[32][32] = {
    "", "rovik:iii", "rovik:duskport", "rovik:tamsor", "", "rovik:iv", "rovik:iv_kellmoor", "brakka",
};

int32_t FindGameId(const char* szName)
{
	if (szName == nullptr || szName[0] == '\0')
		return -1;
	for (int32_t i = 0; i < 32; i++)
	{
		if (s_rgszGameNames[i][0] != '\0' && strcasecmp(s_rgszGameNames[i], szName) == 0)
			return i;
	}
	return -1;
}

const char* GetGameName(int32_t iGameId)
{
	return iGameId >= 0 && iGameId < 32 ? s_rgszGameNames[iGameId] : "";
}

} // namespace Talvex3D
