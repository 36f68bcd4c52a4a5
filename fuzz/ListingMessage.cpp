// Messages from the server-listing service: read without trusting a count, logged only at the
// levels there are.

#include <Server/Core/ClientRegistry.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Services/ServerListing.h>

#include <cstdint>

using namespace Talvex3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	static CServerSettings s_Settings;
	static CServerIdentity s_Identity(s_Settings);
	static CClientRegistry s_Clients;
	static CMasterlistAnnouncer s_Announcer(s_Settings, s_Identity, s_Clients, CClock::System());
	s_Announcer.OnMessage(pData, iSize);
	return 0;
}
