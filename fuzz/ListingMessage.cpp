// Messages from the server-listing service: read without trusting a count, logged only at the
// levels there are.

#include <Server/Services/ServerListing.h>

#include <cstdint>

using namespace Talvex3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	static CMasterlistAnnouncer s_Announcer(nullptr);
	s_Announcer.OnMessage(pData, iSize);
	return 0;
}
