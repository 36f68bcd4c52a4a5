#pragma once

#include <Server/Game/Elements/ServerPed.h>
#include <Server/Game/Elements/ServerPhysical.h>

#include <Engine/TalvexReference.h>

#include <cstddef>
#include <cstdint>

namespace Talvex3D
{

// A vehicle: colours, locks and engine in its create record, and the driver's view of its state
// and damage in its sync record. It keeps the ped last seen in each seat.
class CServerVehicle : public CServerPhysical
{
  public:
	// The damage states that the sync record packs into its damage block. What each state means
	// is the game client's; the server keeps them by where they travel. Kind 1 is a u32 word and
	// one more byte, kind 2 one byte that carries the first two of the last byte's states.
	struct tDamage
	{
		uint8_t m_ucKind = 0;                 // bits 0-1 of the first byte
		uint8_t m_rgucWordStatesLow[6] = {};  // 2-bit states in bits 2-13 of the word
		bool m_rgbFlags[4] = {};              // bits 14-17 of the word
		uint8_t m_rgucWordStatesHigh[7] = {}; // 2-bit states in bits 18-31 of the word
		uint8_t m_rgucLastByteStates[4] = {}; // 2-bit states of the byte after the word
	};

	explicit CServerVehicle(CRovikServerManager* pManager);

	// Players and resource peds inside are taken out, client-made peds inside destroyed.
	void Remove() override;
	bool ReadCreatePacket(Stream* pStream) override;
	bool ReadSyncPacket(Stream* pStream) override;
	bool WriteCreatePacket(Stream* pStream) override;
	bool WriteSyncPacket(Stream* pStream) override;
	// An empty vehicle sends no sync.
	bool CanSendSync() override;
	bool CanSendSync(CNetMachine* pMachine) override;
	// Also draws new colours from the model's table (no colour packet).
	void SetModelIndex(int32_t iModel) override;

	// The ped in the seat, only while that ped still names this vehicle and seat.
	CServerPed* GetOccupant(uint8_t ucSeat) const;
	void SetOccupant(uint8_t ucSeat, CServerPed* pPed);
	bool HasOccupant() const;
	// Each sends its packet to the clients that have the vehicle, the first two only on a change.
	void SetEngine(bool bOn);
	void SetDoorsLocked(uint32_t uiStatus);
	// Lock status 2 and above count as locked; locking sets 2, unlocking 1.
	bool IsLocked() const
	{
		return m_uiLockStatus >= 2;
	}
	void SetLocked(bool bLocked)
	{
		SetDoorsLocked(bLocked ? 2 : 1);
	}
	void Fix();
	// Packet 117 with the colours in force.
	void ApplyColourChanges();
	// One palette colour; the mode stays. Sent when it changed.
	void SetPaletteColour(size_t iIndex, uint8_t ucColour);
	// The palette colours in force; sent unless they already were.
	void SetPaletteColours(const uint8_t (&rgucColours)[4]);
	// The RGB colours in force; sent unless they already were.
	void SetRGBColours(const uint32_t (&rguiColours)[4]);
	// One of the model's colour sets, at random; nothing is sent.
	void RandomiseColours();

	float m_fHealth = 1000.0f;
	float m_rgfStateFloats[3] = {};
	bool m_bSyncFlag = false;
	bool m_bStrongGrip = false;
	bool m_bEngine = false;
	uint8_t m_rgucPaletteColours[4] = {};
	bool m_bRGBMode = false;
	uint32_t m_rguiRGBColours[4] = {};
	uint32_t m_uiLockStatus = 1;
	bool m_bExtraSyncFlag = false;
	uint32_t m_uiExtraSyncWord = 0;
	tDamage m_Damage;
	uint8_t m_ucExtraPairFlag = 0;
	float m_rgfExtraPair[2] = {};
	// Set by its owner's packet 121 and relayed to the vehicle's clients.
	bool m_bToggle = false;

  protected:
	// The vehicle part of a sync record, after the physical part, as read.
	struct tVehicleSync
	{
		uint32_t m_uiSyncWord;
		float m_fHealth;
		float m_rgfStateFloats[3];
		uint8_t m_ucExtraSyncFlag;
		uint32_t m_uiExtraSyncWord;
		tDamage m_Damage;
		uint8_t m_ucExtraPairFlag;
		float m_rgfExtraPair[2];
	};
	bool ReadVehicleSync(CBinaryReader& Reader, tVehicleSync& Sync);
	void ApplyVehicleSync(const tVehicleSync& Sync);
	static bool ReadDamage(CBinaryReader& Reader, tDamage& Damage);
	static bool WriteDamage(CBinaryWriter& Writer, const tDamage& Damage);

  private:
	Strong<CServerPed> m_rgpOccupants[MAX_VEHICLE_SEATS];
};

} // namespace Talvex3D
