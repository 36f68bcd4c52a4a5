#include <Server/Core/ServerIdentity.h>
#include <Server/Core/ServerSettings.h>

#include <cstring>

namespace Talvex3D
{

namespace
{

// Sets (or, for an empty or null text, clears) a password hash field; false, leaving the field
// as it was, when the password could not be hashed.
bool SetPasswordHash(char (&szHash)[PasswordHashLength + 1], const char* szPassword)
{
	if (szPassword == nullptr || szPassword[0] == '\0')
	{
		szHash[0] = '\0';
		return true;
	}
	// Hashed aside: a failure must not leave the server open, nor half a hash in force.
	char szNewHash[PasswordHashLength + 1];
	size_t iLength = 0;
	if (!HashPassword(szPassword, szNewHash, sizeof(szNewHash), &iLength))
		return false;
	memcpy(szHash, szNewHash, sizeof(szHash));
	return true;
}

} // namespace

const std::string& CServerIdentity::GetName() const
{
	return m_Settings.m_strServerName;
}

const std::string& CServerIdentity::GetGameMode() const
{
	return m_Settings.m_strGameMode;
}

void CServerIdentity::SetName(const char* szName)
{
	m_Settings.Set("servername", szName);
	for (CIdentityListener* pListener : m_Listeners)
		pListener->OnNameChanged(m_Settings.m_strServerName);
}

void CServerIdentity::SetGameMode(const char* szGameMode)
{
	m_Settings.Set("gamemode", szGameMode);
	for (CIdentityListener* pListener : m_Listeners)
		pListener->OnGameModeChanged(m_Settings.m_strGameMode);
}

void CServerIdentity::SetRule(const char* szName, const char* szValue)
{
	for (tRule& Rule : m_Rules)
	{
		if (Rule.m_strName == szName)
		{
			Rule.m_strValue = szValue;
			return;
		}
	}
	m_Rules.push_back({szName, szValue});
}

const char* CServerIdentity::GetRule(const char* szName) const
{
	for (const tRule& Rule : m_Rules)
	{
		if (Rule.m_strName == szName)
			return Rule.m_strValue.c_str();
	}
	return nullptr;
}

bool CServerIdentity::SetPassword(const char* szPassword)
{
	// Both or neither: the digest is what joining clients are checked against.
	CPasswordDigest Digest;
	if (!Digest.Set(szPassword) || !SetPasswordHash(m_szPassword, szPassword))
		return false;
	m_PasswordDigest = Digest;
	return true;
}

bool CServerIdentity::CheckPassword(const char* szPassword) const
{
	// Every connect request carries a password: a flood of them must not cost the frame a bcrypt
	// check each.
	return HasPassword() && m_PasswordDigest.Matches(szPassword);
}

bool CServerIdentity::SetRConPassword(const char* szPassword)
{
	// Both or neither, as for the server password.
	CPasswordDigest Digest;
	if (!Digest.Set(szPassword) || !SetPasswordHash(m_szRConPassword, szPassword))
		return false;
	m_RConPasswordDigest = Digest;
	return true;
}

bool CServerIdentity::CheckRConPassword(const char* szPassword) const
{
	// Checked in the frame: a flood of logins costs microseconds each, never a bcrypt check.
	return HasRConPassword() && m_RConPasswordDigest.Matches(szPassword);
}

} // namespace Talvex3D
