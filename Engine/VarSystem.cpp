/*
 * Stores named string variables in a map keyed by the CRC32 of the name. Two names with the same
 * hash share one entry, which keeps the first name given.
 */
#include <Engine/VarSystem.h>

#include <Engine/CRC32Hash.h>

namespace Talvex3D
{

static uint32_t KeyOf(const char* name)
{
	return CRC32Hash::GetHash(name, SIZE_MAX, true);
}

void CVarSystem::Set(const char* name, const char* value)
{
	if (name == nullptr)
		return;
	auto [it, inserted] = m_Variables.try_emplace(KeyOf(name));
	tVariable& variable = it->second;
	if (inserted)
		variable.m_strName = name;
	// With a null value the variable stays present for Has, while Get reports it as unset.
	variable.m_bHasValue = value != nullptr;
	variable.m_strValue = value != nullptr ? value : "";
}

const char* CVarSystem::Get(const char* name) const
{
	auto found = m_Variables.find(KeyOf(name));
	if (found == m_Variables.end() || !found->second.m_bHasValue)
		return nullptr;
	return found->second.m_strValue.c_str();
}

bool CVarSystem::Has(const char* name) const
{
	return m_Variables.find(KeyOf(name)) != m_Variables.end();
}

} // namespace Talvex3D
