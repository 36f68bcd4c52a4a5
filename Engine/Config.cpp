/*
 * Registry of named settings. Each name becomes a case-insensitive CRC-32 key, and the entry for
 * that key holds an integer or a text setter plus an opaque user pointer. Apply looks the name up,
 * converts the value to an int for integer entries, and returns whatever the setter returns.
 * m_Keys maps each entry back to its key.
 */
#include <Engine/Config.h>

#include <Engine/CRC32Hash.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Talvex3D
{

static uint32_t KeyOf(const char* name)
{
	// With case folding, "MaxPlayers" and "maxplayers" reach the same entry; two different names
	// whose CRCs collide also share one.
	return CRC32Hash::GetHash(name, SIZE_MAX, true);
}

CConfig::~CConfig()
{
	for (auto& [key, entry] : m_Entries)
		delete entry;
}

void CConfig::RegisterCallback(const char* name, void* user, IntegerSetter setter)
{
	CConfigEntry* entry = new CConfigEntry;
	entry->m_uiKind = eKindInteger;
	entry->m_pfnInteger = setter;
	RegisterCommand(name, user, entry);
}

void CConfig::RegisterCallback(const char* name, void* user, TextSetter setter)
{
	CConfigEntry* entry = new CConfigEntry;
	entry->m_uiKind = eKindText;
	entry->m_pfnText = setter;
	RegisterCommand(name, user, entry);
}

void CConfig::RegisterCommand(const char* name, void* user, CConfigEntry* entry)
{
	if (entry == nullptr)
		return;
	entry->m_pUser = user;
	const uint32_t key = KeyOf(name);
	auto found = m_Entries.find(key);
	if (found != m_Entries.end())
	{
		// Registering a name again frees the earlier entry and removes it from both maps before
		// the new one goes in.
		m_Keys.erase(found->second);
		delete found->second;
		m_Entries.erase(found);
	}
	m_Entries.emplace(key, entry);
	m_Keys.emplace(entry, key);
}

CConfig::CConfigEntry* CConfig::Find(const char* name) const
{
	auto found = m_Entries.find(KeyOf(name));
	return found != m_Entries.end() ? found->second : nullptr;
}

static bool ReadInt32(const char* text, int* value)
{
	if (text == nullptr || *text == '\0')
		return false;
	char* end = nullptr;
	errno = 0;
	const long number = strtol(text, &end, 10);
	// Rejects overflow, trailing text such as "12x", and, where long is wider than int, values
	// outside int's range; strtol still accepts leading whitespace and a sign.
	if (errno != 0 || *end != '\0' || number < INT_MIN || number > INT_MAX)
		return false;
	*value = static_cast<int>(number);
	return true;
}

bool CConfig::Apply(const char* name, const char* value) const
{
	const CConfigEntry* entry = Find(name);
	if (entry == nullptr)
		return false;
	if (entry->m_uiKind == eKindInteger)
	{
		int number = 0;
		return entry->m_pfnInteger != nullptr && ReadInt32(value, &number) &&
		       entry->m_pfnInteger(name, number, entry->m_pUser);
	}
	// A null value reaches a text setter as an empty string.
	return entry->m_pfnText != nullptr && entry->m_pfnText(name, value != nullptr ? value : "", entry->m_pUser);
}

} // namespace Talvex3D
