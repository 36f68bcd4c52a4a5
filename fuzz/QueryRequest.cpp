// Legacy query datagrams from anyone on the internet: whatever the bytes, the reply is built
// within one datagram or the request is dropped.

#include <Server/Services/BrimwoldGameProtocolHandler.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Talvex3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	static CBrimwoldGameProtocolHandler s_Handler(nullptr);
	static std::vector<uint8_t> s_Reply;
	if (s_Handler.BuildReply(pData, iSize, s_Reply) && s_Reply.size() > CBrimwoldGameProtocolHandler::MAX_REPLY_SIZE)
		abort();
	return 0;
}
