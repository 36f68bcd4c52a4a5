/*
 * Trains are not streamed by distance and always exist for their syncer. Their flags byte packs
 * four bools and opens every sync record. After it, a derailed train sends the physical record,
 * and a train on its track sends only its track position and speed.
 */
#include <Server/Game/Elements/ServerTrain.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>

namespace Talvex3D
{

CServerTrain::CServerTrain(CRovikServerManager* pManager) : CServerVehicle(pManager)
{
	SetType(ELEMENT_TRAIN);
	SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
	SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
}

uint8_t CServerTrain::GetTrainFlags() const
{
	// Bit 0 is flag 0, bit 1 derailed, bit 2 headlights and bit 3 taillights: a derailed train
	// with both lights on gives 2 | 4 | 8 = 14.
	return uint8_t((m_bTrainFlag0 ? 1 : 0) | (m_bDerailed ? 2 : 0) | (m_bHeadlights ? 4 : 0) | (m_bTaillights ? 8 : 0));
}

bool CServerTrain::WriteCreatePacket(Stream* pStream)
{
	if (!CServerVehicle::WriteCreatePacket(pStream))
		return false;
	CBinaryWriter Writer(pStream);
	return Writer.WriteUInt8(GetTrainFlags()) && Writer.WriteUInt8(m_ucTrack);
}

bool CServerTrain::ReadCreatePacket(Stream* pStream)
{
	if (!CServerVehicle::ReadCreatePacket(pStream))
		return false;
	CBinaryReader Reader(pStream);
	uint8_t ucFlags, ucTrack;
	if (!Reader.ReadUInt8(&ucFlags) || !Reader.ReadUInt8(&ucTrack))
		return false;
	// Decodes the same bits that GetTrainFlags packs.
	m_bTrainFlag0 = (ucFlags & 1) != 0;
	m_bDerailed = (ucFlags & 2) != 0;
	m_bHeadlights = (ucFlags & 4) != 0;
	m_bTaillights = (ucFlags & 8) != 0;
	m_ucTrack = ucTrack;
	return true;
}

bool CServerTrain::WriteSyncPacket(Stream* pStream)
{
	if (!CBinaryWriter(pStream).WriteUInt8(GetTrainFlags()))
		return false;
	// A derailed train writes the entity and velocity parts, and the track fields are not sent.
	if (m_bDerailed)
		return CServerPhysical::WriteSyncPacket(pStream);
	CBinaryWriter Writer(pStream);
	return Writer.WriteSingle(m_fTrackPosition) && Writer.WriteSingle(m_fSpeed);
}

bool CServerTrain::ReadSyncPacket(Stream* pStream)
{
	CBinaryReader Reader(pStream);
	uint8_t ucFlags;
	if (!Reader.ReadUInt8(&ucFlags))
		return false;
	// Only the derailed bit is taken from a client.
	const bool bDerailed = (ucFlags & 2) != 0;
	// On the track path the matrix and velocities stay as they were.
	if (bDerailed)
	{
		tPhysicalSync Sync;
		if (!CNetObject::ReadSyncPacket(pStream) || !ReadPhysicalSync(Reader, Sync))
			return false;
		ApplyPhysicalSync(Sync);
	}
	else
	{
		float fPosition, fSpeed;
		if (!Reader.ReadSingle(&fPosition) || !Reader.ReadSingle(&fSpeed))
			return false;
		m_fTrackPosition = fPosition;
		m_fSpeed = fSpeed;
	}
	// Derailment is stored only after its part has been read, so a failed read keeps the old mode.
	m_bDerailed = bDerailed;
	return true;
}

} // namespace Talvex3D
