// The game's element records as clients send them: the input picks a kind, a game and whether a
// create or a sync record follows; what reads is written back.
// Input: {u8 kind, u8 game, u8 create, record bytes}.
#include <Server/Game/Elements/ElementTypes.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>
#include <Engine/UnlimitedStream.h>

#include <cstdint>
#include <vector>

using namespace Talvex3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// Destroyed at exit like any server, so that its script engines free what they hold.
	static CRovikServer s_Server(nullptr);
	static const uint32_t s_rguiKinds[] = {ELEMENT_PED,    ELEMENT_PLAYER, ELEMENT_VEHICLE,
	                                       ELEMENT_TRAIN,  ELEMENT_OBJECT, ELEMENT_BLIP,
	                                       ELEMENT_PICKUP, ELEMENT_MARKER, ELEMENT_BUILDING};
	if (size < 3)
		return 0;
	const uint32_t uiKind = s_rguiKinds[data[0] % (sizeof(s_rguiKinds) / sizeof(s_rguiKinds[0]))];
	s_Server.GetIdentity().m_iGameId = (data[1] & 1) != 0 ? 5 : 1;
	const bool bCreate = (data[2] & 1) != 0;
	std::vector<uint8_t> bytes(data + 3, data + size);

	Strong<CNetObject> pObject = Strong<CNetObject>::Adopt(s_Server.GetGameManager()->Create(int(uiKind)));
	CMemoryStream stream(bytes.data(), bytes.size(), true, false);
	if (bCreate ? pObject->ReadCreatePacket(&stream) : pObject->ReadSyncPacket(&stream))
	{
		CUnlimitedStream out;
		pObject->WriteCreatePacket(&out);
		pObject->WriteSyncPacket(&out);
	}
	return 0;
}
