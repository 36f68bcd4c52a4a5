#pragma once

#include <Engine/PasswordHash.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Talvex3D
{

class CServerSettings;

// Told when the server's name or game mode changes (the announcer, the peers).
class CIdentityListener
{
  public:
	virtual ~CIdentityListener() = default;
	virtual void OnNameChanged(const std::string& strName) = 0;
	virtual void OnGameModeChanged(const std::string& strGameMode) = 0;
};

// What the server shows of itself to peers, the listing and queries: the served game and
// protocol, the name and game mode (kept by the settings table), the rules, and the passwords
// of the server and of the remote console.
class CServerIdentity
{
  public:
	struct tRule
	{
		std::string m_strName;
		std::string m_strValue;
	};

	explicit CServerIdentity(CServerSettings& Settings) : m_Settings(Settings)
	{
	}

	const std::string& GetName() const;
	const std::string& GetGameMode() const;
	// Through the settings table (cut to 63 bytes); then every listener is told.
	void SetName(const char* szName);
	void SetGameMode(const char* szGameMode);
	void AddListener(CIdentityListener* pListener)
	{
		m_Listeners.push_back(pListener);
	}

	// Sets a rule (names are case-sensitive): replaces the value of an existing one, else
	// appends a new one. The list keeps insertion order.
	void SetRule(const char* szName, const char* szValue);
	// The value of the rule of that exact name, or null.
	const char* GetRule(const char* szName) const;
	const std::vector<tRule>& GetRules() const
	{
		return m_Rules;
	}

	// Whether a server password is set, and a check of a password against it.
	bool HasPassword() const
	{
		return m_szPassword[0] != '\0';
	}
	bool CheckPassword(const char* szPassword) const;
	// The empty text removes the password. False when the new one could not be hashed: the old
	// one stays in force.
	bool SetPassword(const char* szPassword);

	bool HasRConPassword() const
	{
		return m_szRConPassword[0] != '\0';
	}
	bool CheckRConPassword(const char* szPassword) const;
	// As SetPassword, for the remote console.
	bool SetRConPassword(const char* szPassword);

	// The served game (-1: none) and the protocol its clients must speak (0 in the base server).
	int32_t m_iGameId = -1;
	uint32_t m_uiProtocolNumber = 0;

  private:
	CServerSettings& m_Settings;
	std::vector<CIdentityListener*> m_Listeners;
	std::vector<tRule> m_Rules;
	char m_szPassword[PasswordHashLength + 1] = {};
	CPasswordDigest m_PasswordDigest;
	char m_szRConPassword[PasswordHashLength + 1] = {};
	CPasswordDigest m_RConPasswordDigest;
};

} // namespace Talvex3D
