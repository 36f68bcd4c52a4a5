#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Talvex3D
{

// A table of name/value texts (the cvars), keyed by the case-folded name key. Variables keep the
// order in which their names were first set (the order clients are sent them).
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
		m_Index.clear();
	}
	size_t GetCount() const
	{
		return m_Variables.size();
	}
	// Calls fn(name, value) for every variable in order; a variable without a value gives "".
	template <typename F> void ForEach(F&& fn) const
	{
		for (const tVariable& variable : m_Variables)
			fn(variable.m_strName, variable.m_strValue);
	}

  private:
	struct tVariable
	{
		std::string m_strName;
		std::string m_strValue;
		bool m_bHasValue = false;
	};

	std::vector<tVariable> m_Variables;
	// Name key -> position in m_Variables.
	std::unordered_map<uint32_t, size_t> m_Index;
};

} // namespace Talvex3D
