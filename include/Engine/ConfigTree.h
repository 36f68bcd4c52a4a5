#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace Talvex3D
{

// A named configuration value.
class ConfigVariable
{
  public:
	explicit ConfigVariable(const char* name) : m_strName(name != nullptr ? name : "")
	{
	}
	virtual ~ConfigVariable() = default;

	const std::string& GetName() const
	{
		return m_strName;
	}

  private:
	std::string m_strName;
};

// A configuration value with child values, which it owns.
class ConfigElement : public ConfigVariable
{
  public:
	using ConfigVariable::ConfigVariable;

	std::unordered_map<uint32_t, std::unique_ptr<ConfigVariable>> m_Children;
};

} // namespace Talvex3D
