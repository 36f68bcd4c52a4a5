#pragma once

#include <Server/Game/Elements/ServerPhysical.h>

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

class CServerVehicle;

// Where a ped stands with a vehicle.
enum eVehicleEnteringState : uint32_t
{
	VEHICLE_ENTERING_NONE = 0,
	VEHICLE_ENTERING_1 = 1,
	VEHICLE_ENTERING_2 = 2,
	VEHICLE_ENTERING_IN_VEHICLE = 3,
	VEHICLE_ENTERING_EXITING = 4,
};

// A ped: the syncing client's state of it travels in a sync record of its own shape, with an
// opaque block of client data that the server only relays.
class CServerPed : public CServerPhysical
{
  public:
	static constexpr size_t MAX_BLOB_SIZE = 1024;

	explicit CServerPed(CRovikServerManager* pManager);

	bool ReadCreatePacket(Stream* pStream) override;
	bool ReadSyncPacket(Stream* pStream) override;
	bool WriteCreatePacket(Stream* pStream) override;
	bool WriteSyncPacket(Stream* pStream) override;
	// A ped in a vehicle exists for exactly the clients that have the vehicle.
	bool CanExistForMachine(CNetMachine* pMachine) override;
	void SetHeading(float fHeading) override;
	float GetHeading() override;

	// Packet 101 to the clients that have the ped. With a vehicle, the ped's syncer is first
	// given every vehicle it lacks, so that it knows the one named.
	void SetVehicleEnteringState(CServerVehicle* pVehicle, uint8_t ucSeat, uint32_t uiState);
	// Packet 129 to the clients that have the ped; only a weapon made current is kept.
	void GiveWeapon(uint32_t uiWeapon, uint32_t uiAmmunition, bool bMakeCurrent);
	// Fires "OnPedSpawn".
	void OnSpawned();
	// The vehicle the ped names, when it still exists.
	CServerVehicle* GetVehicle() const;
	// The vehicle and seat of a ped that sits in one (not while entering or exiting); null and -1
	// otherwise.
	CServerVehicle* GetOccupiedVehicle() const;
	int32_t GetOccupiedSeat() const;
	bool IsEnteringVehicle() const
	{
		return m_uiVehicleEnteringState == VEHICLE_ENTERING_1 || m_uiVehicleEnteringState == VEHICLE_ENTERING_2;
	}
	bool IsExitingVehicle() const
	{
		return m_uiVehicleEnteringState == VEHICLE_ENTERING_EXITING;
	}

	uint32_t m_uiPedType = 0;
	float m_fHeadingA = 0.0f;
	float m_fHeadingB = 0.0f;
	float m_fHealth = 100.0f;
	float m_fArmour = 0.0f;
	uint8_t m_ucPedFlags = 0;
	uint32_t m_uiVehicleEnteringState = VEHICLE_ENTERING_NONE;
	uint32_t m_uiVehicleId = INVALID_VEHICLE_ID;
	uint8_t m_ucSeat = 0;
	uint16_t m_usWeapon = 0;
	uint16_t m_usAmmunition = 0;
	uint16_t m_usClipAmmunition = 0;
	uint8_t m_ucWeaponState = 0;
	bool m_bWasted = false;
	// The vehicle that the ped was let into (by an accepted enter packet or by a script): a sync
	// record takes a seat only in that one, so that no record seizes a vehicle from its driver.
	uint32_t m_uiAdmittedVehicleId = INVALID_VEHICLE_ID;
	uint16_t m_usBlobLength = 0;
	uint8_t m_rgucBlob[MAX_BLOB_SIZE] = {};

  protected:
	// A ped sync record as read, before any of it is kept.
	struct tPedSync
	{
		int32_t m_iSyncWord;
		CVector3D m_vecPosition;
		CVector3D m_vecSyncVector;
		CVector3D m_vecVelocity;
		float m_fHeadingA, m_fHeadingB, m_fHealth;
		uint8_t m_ucEnteringState;
		uint32_t m_uiVehicleId;
		uint8_t m_ucSeat;
		uint16_t m_usWeapon;
		// The rest is absent from the IV games' records.
		uint16_t m_usAmmunition, m_usClipAmmunition;
		uint8_t m_ucWeaponState;
		float m_fArmour;
		uint8_t m_ucPedFlags;
		bool m_bBlob;
		uint16_t m_usBlobLength;
		uint8_t m_rgucBlob[MAX_BLOB_SIZE];
	};
	bool ReadPedSync(CBinaryReader& Reader, tPedSync& Sync);
	void ApplyPedSync(const tPedSync& Sync);
	bool WritePedSync(Stream* pStream);
};

} // namespace Talvex3D
