#pragma once

#include <Server/Core/ServerIdentity.h>

#include <string>

namespace Talvex3D
{

class CNetCompatibilityShim;
class CNetMachine;
class CServerSettings;

// The server's name (packet 31) and game mode (packet 18), to one client or, when the client is
// null, to every peer.
void SendServerName(CNetCompatibilityShim& Transport, CNetMachine* pClient, const std::string& strName);
void SendGameMode(CNetCompatibilityShim& Transport, CNetMachine* pClient, const std::string& strGameMode);

// Tells the peers of a new name or game mode.
class CPeerNotice : public CIdentityListener
{
  public:
	CPeerNotice(CNetCompatibilityShim& Transport, const CServerSettings& Settings)
	    : m_Transport(Transport), m_Settings(Settings)
	{
	}
	void OnNameChanged(const std::string& strName) override;
	void OnGameModeChanged(const std::string& strGameMode) override;

  private:
	CNetCompatibilityShim& m_Transport;
	const CServerSettings& m_Settings;
};

} // namespace Talvex3D
