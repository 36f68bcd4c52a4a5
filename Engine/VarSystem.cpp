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
	auto [it, inserted] = m_Index.try_emplace(KeyOf(name), m_Variables.size());
	if (inserted)
	{
		m_Variables.emplace_back();
		m_Variables.back().m_strName = name;
	}
	tVariable& variable = m_Variables[it->second];
	variable.m_bHasValue = value != nullptr;
	variable.m_strValue = value != nullptr ? value : "";
}

const char* CVarSystem::Get(const char* name) const
{
	auto found = m_Index.find(KeyOf(name));
	if (found == m_Index.end() || !m_Variables[found->second].m_bHasValue)
		return nullptr;
	return m_Variables[found->second].m_strValue.c_str();
}

bool CVarSystem::Has(const char* name) const
{
	return m_Index.find(KeyOf(name)) != m_Index.end();
}

} // namespace Talvex3D
