/*
 * Builds the game server on the base server and hooks the game into its frame, join and
 * configuration steps. The constructor makes the game's element manager, gives it to the resource
 * manager and then the base, and adds the packet tables and script functions. ParseConfig, after
 * the base keys, loads the anticheat files, the game's script constants and vehicle colours, and
 * finally hands the minute duration to the world.
 */
#include <Server/Core/GameIds.h>
#include <Server/Core/ServerConfiguration.h>
#include <Server/Game/Elements/ElementTypes.h>
#include <Server/Game/RovikClient.h>
#include <Server/Game/RovikServer.h>
#include <Server/Game/RovikServerManager.h>
#include <Server/Game/World.h>

#include <Multiplayer/NetGameResourceMgr.h>
#include <Multiplayer/NetObjectMgr.h>

#include <Engine/Scripting.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/ResourceMgr.h>

#include <Engine/Context.h>
#include <Engine/DefineHandlers.h>
#include <Engine/FileSystem.h>
#include <Engine/Stream.h>
#include <Engine/TalvexReference.h>

namespace Talvex3D
{

CRovikServer::CRovikServer(Context* pContext, CClock& Clock) : CBaseServer(pContext, Clock)
{
	auto pManager = std::make_unique<CRovikServerManager>(this);
	// The raw pointer is taken before the unique_ptr is moved into the base, which then holds the
	// manager.
	m_pGameManager = pManager.get();
	GetScripts().GetResourceMgr()->SetManager(m_pGameManager);
	SetElementManager(std::move(pManager));
	GetIdentity().m_uiProtocolNumber = PROTOCOL_NUMBER;
	AddPacketRows(GamePacketRows());
	AddPacketRows(SessionPacketRows());
	GetIdentity().SetRule("Version", "1.5.6");
	// Script functions are registered last, after the manager is wired to the resource manager.
	m_pGameManager->RegisterFunctions(&GetScripts().GetResourceMgr()->GetScripting()->m_Global,
	                                  GetScripts().GetResourceMgr()->GetDefineHandlers());
}

void CRovikServer::OnProcess(const FrameTimeInfo* pFrame)
{
	// The world advances before the base processing runs, with the clock's ticks cut to 32 bits.
	m_pGameManager->GetWorld()->Process(pFrame->m_dFrameTime, uint32_t(GetClock().GetTicks()));
	CBaseServer::OnProcess(pFrame);
}

void CRovikServer::OnPlayerJoined(CNetMachine* pClient)
{
	// The base finishes the join first, then the world syncs its state to that client.
	CBaseServer::OnPlayerJoined(pClient);
	m_pGameManager->GetWorld()->SyncJoiningClient(pClient);
}

CNetMachine* CRovikServer::NewMachine(CNetObjectMgr* pManager)
{
	CRovikClient* pClient = new CRovikClient(pManager);
	// While no game manager is set, a new client gets no reflected class.
	if (m_pGameManager != nullptr)
		pClient->SetReflectedClass(m_pGameManager->GetScriptClasses().m_pClientClass);
	return pClient;
}

void CRovikServer::ManageElements(CNetMachine* pClient)
{
	// Nothing is managed when there is no element manager or the client has not joined. Vehicles
	// are created before the base handles the rest.
	if (GetElementManager() == nullptr || !pClient->IsJoined())
		return;
	GetElementManager()->CreateObjectsAsNeeded(pClient, ELEMENT_VEHICLE);
	CBaseServer::ManageElements(pClient);
}

// The enum header of each game, read from the built-in game data.
static const char* GetDefineHeader(int32_t iGameId, const char*& szName)
{
	// Both IV games share one header. An unknown game returns null and leaves szName untouched,
	// which is why ParseConfig starts it at null.
	switch (iGameId)
	{
	case GAME_ROVIK_III:
		szName = "RovikIIIEnums.h";
		return "/RovikInterface/RovikIIIEnums.h";
	case GAME_ROVIK_DUSKPORT:
		szName = "RovikDuskportEnums.h";
		return "/RovikInterface/RovikDuskportEnums.h";
	case GAME_ROVIK_TAMSOR:
		szName = "RovikTamsorEnums.h";
		return "/RovikInterface/RovikTamsorEnums.h";
	case GAME_ROVIK_IV:
	case GAME_ROVIK_IV_KELLMOOR:
		szName = "RovikIVEnums.h";
		return "/RovikInterface/RovikIVEnums.h";
	default:
		return nullptr;
	}
}

bool CRovikServer::ReadGameSettings(const CServerConfiguration& Config)
{
	return m_GameSettings.Read(Config, FindGameId(GetSettings().m_strGame.c_str()));
}

bool CRovikServer::ParseConfig(const CServerConfiguration& Config)
{
	if (!CBaseServer::ParseConfig(Config))
		return false;

	// Each anticheat file entry needs both path and src. One that lacks either logs an error and
	// is skipped, and the parse still goes on.
	for (const CElementChunk* pFile : CServerConfiguration::GetEntries(Config.GetElement("anticheat"), "file"))
	{
		const char* szPath = CServerConfiguration::GetAttribute(pFile, "path");
		const char* szSource = CServerConfiguration::GetAttribute(pFile, "src");
		if (szPath == nullptr)
			Context::LogError("Anticheat file in config without path attribute!");
		else if (szSource == nullptr)
			Context::LogError("Anticheat file %s in config without src attribute!", szPath);
		else
			AddFileToAnticheat(szPath, szSource);
	}

	CFileSystem* pFileSystem = GetContext() != nullptr ? GetContext()->GetFileSystem() : nullptr;
	const char* szHeaderName = nullptr;
	const char* szHeader = GetDefineHeader(GetIdentity().m_iGameId, szHeaderName);
	// A missing header, file system or unreadable file only skips the script constants, whereas
	// missing vehicle colours fail the whole parse.
	if (szHeader != nullptr && pFileSystem != nullptr)
	{
		Strong<Stream> pStream = Strong<Stream>::Adopt(pFileSystem->Open(szHeader, false));
		if (pStream != nullptr)
			GetScripts().GetResourceMgr()->GetDefineHandlers()->Process(pStream, szHeaderName);
	}

	const char* szColours = CVehicleColours::GetFileForGame(GetIdentity().m_iGameId);
	if (szColours == nullptr || !GetVehicleColours().Load(pFileSystem, szColours))
	{
		Context::LogError("Failed to load vehicle colours!");
		return false;
	}

	// Within its limits: the settings refused anything else.
	return m_pGameManager->GetWorld()->InitMinuteDuration(m_GameSettings.m_fMinuteDuration);
}

} // namespace Talvex3D
