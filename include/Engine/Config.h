#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace Talvex3D
{

// The runtime settings: each name (letter case ignored) has a setter that applies a value to its owner.
class CConfig
{
  public:
	using TextSetter = bool (*)(const char* name, const char* value, void* user);
	using IntegerSetter = bool (*)(const char* name, int value, void* user);

	enum eKind : uint64_t
	{
		eKindText = 0,
		eKindInteger = 2,
	};

	struct CConfigEntry
	{
		void* m_pUser = nullptr;
		uint64_t m_uiKind = eKindText;
		union {
			TextSetter m_pfnText;
			IntegerSetter m_pfnInteger;
		};
	};

	CConfig() = default;
	CConfig(const CConfig&) = delete;
	CConfig& operator=(const CConfig&) = delete;
	~CConfig();

	void RegisterCallback(const char* name, void* user, IntegerSetter setter);
	void RegisterCallback(const char* name, void* user, TextSetter setter);
	// Takes ownership of `entry`; an earlier entry of the same name is deleted without being called.
	void RegisterCommand(const char* name, void* user, CConfigEntry* entry);

	CConfigEntry* Find(const char* name) const;
	// Calls the setter of `name` with `value` (a text setter as given, an integer setter with the
	// text read as a signed 32-bit decimal number) and returns its result. False for an unknown
	// name or a text that is no such number.
	bool Apply(const char* name, const char* value) const;

	size_t GetCount() const
	{
		return m_Entries.size();
	}

  private:
	std::unordered_map<uint32_t, CConfigEntry*> m_Entries;
	std::unordered_map<CConfigEntry*, uint32_t> m_Keys;
};

} // namespace Talvex3D
