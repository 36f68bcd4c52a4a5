// Legacy query datagrams from anyone on the internet: whatever the bytes, the reply is built
// within one datagram or the request is dropped.

#include <Server/Core/ClientRegistry.h>
#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>
#include <Server/Services/BrimwoldGameProtocolHandler.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Talvex3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	static CServerSettings s_Settings;
	static CServerIdentity s_Identity(s_Settings);
	static CClientRegistry s_Clients;
	static CBrimwoldGameProtocolHandler s_Handler(s_Settings, s_Identity, s_Clients, CClock::System());
	static std::vector<uint8_t> s_Reply;
	if (s_Handler.BuildReply(pData, iSize, s_Reply) && s_Reply.size() > CBrimwoldGameProtocolHandler::MAX_REPLY_SIZE)
		abort();
	return 0;
}
