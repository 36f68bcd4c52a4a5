// Create and sync records of the game's elements against bytes written by hand from the record
// layouts, for a game with the full records (1) and an IV game (5) with the shorter ones.
#include "../GameClient.h"

#include <Server/Game/Elements/ServerBlip.h>
#include <Server/Game/Elements/ServerMarker.h>
#include <Server/Game/Elements/ServerObject.h>
#include <Server/Game/Elements/ServerPickup.h>
#include <Server/Game/Elements/ServerPlayer.h>
#include <Server/Game/Elements/ServerTrain.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>

#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>
#include <Engine/UnlimitedStream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Talvex3D;
using TestClient::CBytes;

namespace
{

class ElementRecordsTest : public ::testing::Test
{
  protected:
	ElementRecordsTest() : m_Server(nullptr)
	{
		m_Server.GetIdentity().m_iGameId = 1;
	}

	template <typename T> Strong<T> Make(uint32_t uiType)
	{
		return Strong<T>::Adopt(static_cast<T*>(m_Server.GetGameManager()->Create(int(uiType))));
	}

	static std::vector<uint8_t> CreateRecord(CNetObject* pObject)
	{
		CUnlimitedStream stream;
		EXPECT_TRUE(pObject->WriteCreatePacket(&stream));
		return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.Tell());
	}
	static std::vector<uint8_t> SyncRecord(CNetObject* pObject)
	{
		CUnlimitedStream stream;
		EXPECT_TRUE(pObject->WriteSyncPacket(&stream));
		return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.Tell());
	}
	static bool ReadSync(CNetObject* pObject, std::vector<uint8_t> bytes)
	{
		CMemoryStream stream(bytes.data(), bytes.size(), true, false);
		return pObject->ReadSyncPacket(&stream);
	}
	static bool ReadCreate(CNetObject* pObject, std::vector<uint8_t> bytes)
	{
		CMemoryStream stream(bytes.data(), bytes.size(), true, false);
		return pObject->ReadCreatePacket(&stream);
	}

	// The generic create part of an element without syncer, parent, name or data, in dimension 0.
	static CBytes Generic(uint32_t uiParent = 0xFFFFFFFF)
	{
		return std::move(CBytes().U32(0xFFFFFFFF).U32(uiParent).U32(0).U8(0).U16(0));
	}
	// An unrotated matrix at the position.
	static CBytes& Matrix(CBytes& bytes, float fX, float fY, float fZ)
	{
		for (float f : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, fX, fY, fZ, 1.f})
			bytes.F32(f);
		return bytes;
	}

	CRovikServer m_Server;
};

} // namespace

TEST_F(ElementRecordsTest, CreateRecordsOfEveryClass)
{
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	pVehicle->m_iModelIndex = 130;
	pVehicle->m_ucInterior = 2;
	pVehicle->m_bStrongGrip = true;
	pVehicle->m_bEngine = true;
	pVehicle->m_uiLockStatus = 3;
	const uint8_t rgucPalette[4] = {1, 2, 3, 4};
	std::memcpy(pVehicle->m_rgucPaletteColours, rgucPalette, 4);
	EXPECT_EQ(CreateRecord(pVehicle), Generic().U32(130).U8(2).U8(0).U32(5).U8(3).U8(1).U8(2).U8(3).U8(4).Get());
	// In RGB mode the four colours take four bytes each.
	pVehicle->m_bRGBMode = true;
	pVehicle->m_rguiRGBColours[0] = 0x11223344;
	EXPECT_EQ(CreateRecord(pVehicle),
	          Generic().U32(130).U8(2).U8(0).U32(7).U8(3).U32(0x11223344).U32(0).U32(0).U32(0).Get());

	// A train: the vehicle's record, then its flags (headlights and taillights by default) and track.
	Strong<CServerTrain> pTrain = Make<CServerTrain>(ELEMENT_TRAIN);
	pTrain->m_ucTrack = 3;
	pTrain->m_bDerailed = true;
	EXPECT_EQ(CreateRecord(pTrain), Generic().U32(0xFFFFFFFF).U8(0).U8(0).U32(0).U8(1).U32(0).U8(0x0E).U8(3).Get());

	Strong<CServerPed> pPed = Make<CServerPed>(ELEMENT_PED);
	pPed->m_iModelIndex = 7;
	pPed->m_uiPedType = 21;
	pPed->m_ucLocalEntity = 1;
	EXPECT_EQ(CreateRecord(pPed), Generic().U32(7).U8(0).U8(1).U32(21).Get());

	Strong<CServerObject> pObject = Make<CServerObject>(ELEMENT_OBJECT);
	EXPECT_EQ(CreateRecord(pObject), Generic().U32(0xFFFFFFFF).U8(0).U8(0).Get());

	// A pickup made without a model sends a defined one.
	Strong<CServerPickup> pPickup = Make<CServerPickup>(ELEMENT_PICKUP);
	pPickup->SetPosition(CVector3D(1, 2, 3));
	EXPECT_EQ(CreateRecord(pPickup), Generic().F32(1).F32(2).F32(3).U32(0xFFFFFFFF).U8(2).U32(0).Get());
	EXPECT_EQ(SyncRecord(pPickup), std::vector<uint8_t>{});

	Strong<CServerMarker> pMarker = Make<CServerMarker>(ELEMENT_MARKER);
	pMarker->SetPosition(CVector3D(4, 5, 6));
	EXPECT_EQ(CreateRecord(pMarker), Generic().F32(4).F32(5).F32(6).F32(1.0f).Get());
	EXPECT_EQ(SyncRecord(pMarker), std::vector<uint8_t>{});
}

TEST_F(ElementRecordsTest, BlipAttachedToAVehicleReportsTheVehiclesPosition)
{
	CRovikServerManager* pManager = m_Server.GetGameManager();
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	pVehicle->SetPosition(CVector3D(10, 20, 30));
	ASSERT_TRUE(pManager->RegisterNetObject(pVehicle));
	Strong<CServerBlip> pBlip = Make<CServerBlip>(ELEMENT_BLIP);
	pBlip->SetPosition(CVector3D(1, 1, 1));
	ASSERT_TRUE(pBlip->SetParent(pVehicle));
	ASSERT_TRUE(pManager->RegisterNetObject(pBlip));

	EXPECT_EQ(CreateRecord(pBlip),
	          Generic(uint32_t(pVehicle->GetId())).F32(10).F32(20).F32(30).U8(1).U8(3).U32(0x00FF00FF).Get());
	EXPECT_EQ(SyncRecord(pBlip), CBytes().F32(10).F32(20).F32(30).Get());
	// A received position is dropped while attached, and taken once detached.
	EXPECT_TRUE(ReadSync(pBlip, CBytes().F32(7).F32(8).F32(9)));
	EXPECT_EQ(SyncRecord(pBlip), CBytes().F32(10).F32(20).F32(30).Get());
	pBlip->SetParent(nullptr);
	EXPECT_TRUE(ReadSync(pBlip, CBytes().F32(7).F32(8).F32(9)));
	EXPECT_EQ(SyncRecord(pBlip), CBytes().F32(7).F32(8).F32(9).Get());
	pManager->DestroyObject(pBlip, false, true);
	pManager->DestroyObject(pVehicle, false, true);
}

TEST_F(ElementRecordsTest, PedAndPlayerSyncRecordsByGame)
{
	Strong<CServerPlayer> pPlayer = Make<CServerPlayer>(ELEMENT_PLAYER);
	pPlayer->m_iPedSyncWord = 0x01020304;
	pPlayer->CServerEntity::SetPosition(CVector3D(1, 2, 3));
	pPlayer->m_vecPedSyncVector = CVector3D(4, 5, 6);
	pPlayer->m_vecVelocity = CVector3D(7, 8, 9);
	pPlayer->m_fHeadingA = 0.5f;
	pPlayer->m_fHeadingB = 0.25f;
	pPlayer->m_uiVehicleEnteringState = 3;
	pPlayer->m_uiVehicleId = 9;
	pPlayer->m_ucSeat = 1;
	pPlayer->m_usWeapon = 22;
	pPlayer->m_usAmmunition = 100;
	pPlayer->m_usClipAmmunition = 17;
	pPlayer->m_ucWeaponState = 2;
	pPlayer->m_fArmour = 50;
	pPlayer->m_ucPedFlags = 0x80;
	pPlayer->m_rgucPlayerBlock[47] = 0xAB;

	CBytes ped;
	ped.U32(0x01020304).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).F32(7).F32(8).F32(9);
	ped.F32(0.5f).F32(0.25f).F32(100).U8(3).U32(9).U8(1).U16(22);
	const std::vector<uint8_t> iv = ped.Get();
	CBytes full = ped;
	full.U16(100).U16(17).U8(2).F32(50).U8(0x80).U8(0);
	CBytes playerPart;
	playerPart.U16(0).Raw(std::vector<uint8_t>(47, 0)).U8(0xAB).U32(0).U8(1).U16(4);

	EXPECT_EQ(SyncRecord(pPlayer), CBytes(full).Raw(playerPart).Get());
	// A blob travels with its length.
	pPlayer->m_usBlobLength = 2;
	pPlayer->m_rgucBlob[0] = 0xCA;
	pPlayer->m_rgucBlob[1] = 0xFE;
	CBytes withBlob = ped;
	withBlob.U16(100).U16(17).U8(2).F32(50).U8(0x80).U8(1).U16(2).U8(0xCA).U8(0xFE).Raw(playerPart);
	EXPECT_EQ(SyncRecord(pPlayer), withBlob.Get());

	// The IV games end the ped record after the weapon; the player adds nothing.
	m_Server.GetIdentity().m_iGameId = 5;
	EXPECT_EQ(SyncRecord(pPlayer), iv);
	m_Server.GetIdentity().m_iGameId = 6;
	EXPECT_EQ(SyncRecord(pPlayer), iv);
}

TEST_F(ElementRecordsTest, PedSyncReadRebuildsTheMatrixAndRejectsWhatDoesNotReadWhole)
{
	Strong<CServerPed> pPed = Make<CServerPed>(ELEMENT_PED);
	pPed->m_Matrix.SetRotateX(0.3f);
	CBytes record;
	record.U32(5).F32(10).F32(20).F32(30).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0);
	record.F32(0.0f).F32(1.5f).F32(80).U8(1).U32(0xFFFFFFFF).U8(0).U16(3);
	record.U16(9).U16(8).U8(1).F32(25).U8(4).U8(1).U16(3).U8(7).U8(8).U8(9);
	ASSERT_TRUE(ReadSync(pPed, record));
	// Heading A 0: no rotation left; the position is the record's.
	const std::vector<float> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
	EXPECT_EQ(std::vector<float>(pPed->m_Matrix.m, pPed->m_Matrix.m + 16), matrix);
	EXPECT_EQ(pPed->GetHeading(), 1.5f);
	EXPECT_EQ(pPed->m_fHealth, 80.0f);
	EXPECT_EQ(pPed->m_uiVehicleEnteringState, 1u);
	EXPECT_EQ(pPed->m_usBlobLength, 3);
	EXPECT_EQ(pPed->m_rgucBlob[2], 9);
	const std::vector<uint8_t> stored = SyncRecord(pPed);

	// Cut anywhere, or with a blob longer than its 1024-byte buffer, nothing changes.
	CBytes oversized;
	oversized.U32(6).F32(1).F32(1).F32(1).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0);
	oversized.F32(0).F32(0).F32(1).U8(0).U32(0xFFFFFFFF).U8(0).U16(0);
	oversized.U16(0).U16(0).U8(0).F32(0).U8(0).U8(1).U16(1025).Raw(std::vector<uint8_t>(1025, 0x55));
	EXPECT_FALSE(ReadSync(pPed, oversized));
	const std::vector<uint8_t> bytes = CBytes().Raw(oversized.Get().data(), record.Get().size() - 3).Get();
	for (size_t iLength : {size_t(0), size_t(3), size_t(40), bytes.size()})
	{
		SCOPED_TRACE(iLength);
		EXPECT_FALSE(ReadSync(pPed, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(iLength))));
	}
	EXPECT_EQ(SyncRecord(pPed), stored);
}

TEST_F(ElementRecordsTest, VehicleSyncRecordWithItsDamageBlock)
{
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	CBytes physical;
	Matrix(physical, 1, 2, 3).F32(4).F32(5).F32(6).F32(7).F32(8).F32(9);
	CBytes vehicle = physical;
	vehicle.U32(1).F32(900).F32(0.1f).F32(0.2f).F32(0.3f);
	const std::vector<uint8_t> iv = vehicle.Get();
	// Damage kind 1: states A 1,2,3,0,1,2; flags 1,0,1,0; states B 3,2,1,0,3,2,1; states C 1,2,3,0.
	vehicle.U8(1).U32(0xDEADBEEF).U32(0x6C6D64E5).U8(0x39).U8(1).F32(-1).F32(2);

	// Only bit 0 of the sync word is kept; any non-zero byte sets the extra flag.
	CBytes received = physical;
	received.U32(0xFFFFFFFF).F32(900).F32(0.1f).F32(0.2f).F32(0.3f);
	received.U8(7).U32(0xDEADBEEF).U32(0x6C6D64E5).U8(0x39).U8(1).F32(-1).F32(2);
	ASSERT_TRUE(ReadSync(pVehicle, received));
	EXPECT_EQ(pVehicle->m_Damage.m_rgucWordStatesHigh[6], 1);
	EXPECT_TRUE(pVehicle->m_Damage.m_rgbFlags[2]);
	EXPECT_EQ(SyncRecord(pVehicle), vehicle.Get());

	// Kind 2 is one byte and changes only the first two of the last four states.
	CBytes kind2 = physical;
	kind2.U32(1).F32(900).F32(0.1f).F32(0.2f).F32(0.3f).U8(1).U32(0xDEADBEEF).U8(0x1E).U8(0);
	ASSERT_TRUE(ReadSync(pVehicle, kind2));
	const uint8_t rgucC[4] = {3, 1, 3, 0};
	EXPECT_EQ(0, std::memcmp(pVehicle->m_Damage.m_rgucLastByteStates, rgucC, 4));
	EXPECT_EQ(pVehicle->m_Damage.m_rgucWordStatesLow[2], 3);
	EXPECT_EQ(SyncRecord(pVehicle), kind2.Get());
	// A cut record keeps the state it had.
	EXPECT_FALSE(ReadSync(pVehicle, std::vector<uint8_t>(received.Get().begin(), received.Get().end() - 1)));
	EXPECT_EQ(SyncRecord(pVehicle), kind2.Get());

	// The IV games end the record after the three state floats.
	m_Server.GetIdentity().m_iGameId = 5;
	ASSERT_TRUE(ReadSync(pVehicle, iv));
	EXPECT_EQ(SyncRecord(pVehicle), iv);
}

TEST_F(ElementRecordsTest, TrainSyncRecordOnItsTrackAndDerailed)
{
	Strong<CServerTrain> pTrain = Make<CServerTrain>(ELEMENT_TRAIN);
	pTrain->m_fTrackPosition = 12.5f;
	pTrain->m_fSpeed = 3;
	EXPECT_EQ(SyncRecord(pTrain), CBytes().U8(0x0C).F32(12.5f).F32(3).Get());

	// Only the derailed bit is taken from a client; derailed, the physical record follows.
	CBytes derailed;
	derailed.U8(0x03);
	Matrix(derailed, 5, 6, 7).F32(1).F32(1).F32(1).F32(0).F32(0).F32(0);
	ASSERT_TRUE(ReadSync(pTrain, derailed));
	std::vector<uint8_t> expected = derailed.Get();
	expected[0] = 0x0E;
	EXPECT_EQ(SyncRecord(pTrain), expected);
	EXPECT_EQ(SyncRecord(pTrain).size(), 1u + 64 + 24);
}

TEST_F(ElementRecordsTest, ClientMadeVehicleCreateRecordIsRead)
{
	Strong<CServerVehicle> pVehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
	ASSERT_TRUE(ReadCreate(pVehicle, Generic().U32(131).U8(4).U8(3).U32(2).U8(2).U32(0xFF0000FF).U32(1).U32(2).U32(3)));
	EXPECT_EQ(pVehicle->m_iModelIndex, 131);
	EXPECT_EQ(pVehicle->m_ucInterior, 4);
	EXPECT_EQ(pVehicle->m_ucLocalEntity, 3);
	EXPECT_TRUE(pVehicle->m_bRGBMode);
	EXPECT_FALSE(pVehicle->m_bEngine);
	EXPECT_EQ(pVehicle->m_rguiRGBColours[3], 3u);
	EXPECT_FALSE(ReadCreate(pVehicle, Generic().U32(131).U8(4).U8(3).U32(2).U8(2).U32(1)));
}
