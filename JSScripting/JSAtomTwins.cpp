// SpiderMonkey keeps every property name in one table of atoms under a hash of its characters
// that has no seed, so names can be chosen to share it, and each such name is compared with all
// the others when it is made. The keys of a table become property names, so the keys of a
// client's values are counted here first.

#include <JSScripting/JSScripting.h>

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/KeyedHash.h>

#include <mozilla/HashFunctions.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Talvex3D
{

namespace
{

// The engine's atom hash of a UTF-8 key: that of its UTF-16 code units. Bytes that are not UTF-8
// count as themselves; such a key fails to convert anyway.
uint32_t AtomHash(std::string_view Key, std::u16string& Units)
{
	Units.clear();
	const auto* p = reinterpret_cast<const unsigned char*>(Key.data());
	const auto* pEnd = p + Key.size();
	while (p < pEnd)
	{
		uint32_t c = *p;
		size_t iMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
		if (iMore > 0 && static_cast<size_t>(pEnd - p) > iMore)
		{
			c &= 0x3F >> iMore;
			for (size_t i = 1; i <= iMore; i++)
				c = (c << 6) | (p[i] & 0x3F);
		}
		else
			iMore = 0;
		p += iMore + 1;
		if (c >= 0x10000)
		{
			Units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
			Units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
		}
		else
			Units.push_back(static_cast<char16_t>(c));
	}
	return mozilla::HashString(Units.data(), Units.size());
}

// The atom hashes themselves can be steered to one bucket of a table that uses them as they are.
struct tKeyedNumberHash
{
	size_t operator()(uint32_t uiValue) const
	{
		return static_cast<size_t>(KeyedHash(&uiValue, sizeof(uiValue)));
	}
};

class CAtomTwinCounter
{
  public:
	bool Add(const CArgument* pArgument)
	{
		if (pArgument->GetType() == ARGUMENT_ARRAY)
		{
			auto* pArray = static_cast<const CArgumentArray*>(pArgument);
			for (size_t i = 0; i < pArray->GetCount(); i++)
				if (pArray->Get(i) != nullptr && !Add(pArray->Get(i)))
					return false;
		}
		else if (pArgument->GetType() == ARGUMENT_MAP)
		{
			for (const auto& [strKey, pValue] : *static_cast<const CArgumentMap*>(pArgument))
			{
				if (m_Keys.insert(strKey).second && ++m_Groups[AtomHash(strKey, m_Units)] > CJSScripting::MaxHashTwins)
					return false;
				if (!Add(pValue))
					return false;
			}
		}
		return true;
	}

  private:
	std::unordered_set<std::string_view, CKeyedHash> m_Keys;
	std::unordered_map<uint32_t, size_t, tKeyedNumberHash> m_Groups;
	std::u16string m_Units;
};

} // namespace

bool CJSScripting::CanTakeInBulk(const CArgumentArray& Arguments) const
{
	CAtomTwinCounter Counter;
	return Counter.Add(&Arguments);
}

} // namespace Talvex3D
