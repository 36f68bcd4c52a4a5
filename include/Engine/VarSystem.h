#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace Talvex3D
{

// A table of name/value texts (the cvars), keyed by the case-folded name key.
class CVarSystem
{
  public:
	// Sets the value of `name` (a null value leaves the variable without one); an existing
	// variable of that name in any letter case keeps its name and takes the new value.
	void Set(const char* name, const char* value);
	// The value text of `name`, or null when there is no such variable or it has no value.
	const char* Get(const char* name) const;
	bool Has(const char* name) const;
	void Clear()
	{
		m_Variables.clear();
	}
	size_t GetCount() const
	{
		return m_Variables.size();
	}

  private:
	struct tVariable
	{
		std::string m_strName;
		std::string m_strValue;
		bool m_bHasValue = false;
	};

	std::unordered_map<uint32_t, tVariable> m_Variables;
};

} // namespace Talvex3D
