// Lua 5.3 hashes a string of length l on every ((l >> 5) + 1)-th byte only, counted from its end,
// and whatever the state's seed, strings of one length that agree on those bytes share a hash.
// Strings of up to 40 bytes are interned on that hash and table keys of any length are placed by
// it, so n such strings cost time in n squared when Lua takes them in. A client chooses them
// freely, so values from a client are counted here first.

#include <LuaScripting/LuaScripting.h>

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/KeyedHash.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Talvex3D
{

namespace
{

// Shorter strings are hashed on every byte.
constexpr size_t SampledFrom = 32;
// Longer strings are not interned: only as keys of one table do they meet.
constexpr size_t InternedUpTo = 40;

// The length and the bytes that Lua's hash reads: equal for strings Lua cannot tell apart.
std::string Sampled(std::string_view Text)
{
	const size_t iLength = Text.size();
	std::string strSampled;
	strSampled.append(reinterpret_cast<const char*>(&iLength), sizeof(iLength));
	const size_t iStep = (iLength >> 5) + 1;
	for (size_t l = iLength; l >= iStep; l -= iStep)
		strSampled.push_back(Text[l - 1]);
	return strSampled;
}

class CTwinCounter
{
  public:
	// False once a group holds more than MaxLuaHashTwins distinct strings.
	bool AddInterned(std::string_view Text)
	{
		if (Text.size() < SampledFrom || Text.size() > InternedUpTo || !m_Interned.insert(Text).second)
			return true;
		return ++m_InternedGroups[Sampled(Text)] <= CLuaScripting::MaxHashTwins;
	}

	bool Add(const CArgument* pArgument)
	{
		switch (pArgument->GetType())
		{
		case ARGUMENT_STRING: {
			size_t iLength = 0;
			const char* szText = pArgument->ToString(&iLength);
			return szText == nullptr || AddInterned(std::string_view(szText, iLength));
		}
		case ARGUMENT_BYTES: {
			auto* pBytes = static_cast<const CArgumentBytes*>(pArgument);
			return AddInterned(std::string_view(reinterpret_cast<const char*>(pBytes->GetData()), pBytes->GetLength()));
		}
		case ARGUMENT_ARRAY: {
			auto* pArray = static_cast<const CArgumentArray*>(pArgument);
			for (size_t i = 0; i < pArray->GetCount(); i++)
				if (pArray->Get(i) != nullptr && !Add(pArray->Get(i)))
					return false;
			return true;
		}
		case ARGUMENT_MAP:
			return AddMap(*static_cast<const CArgumentMap*>(pArgument));
		default:
			return true;
		}
	}

  private:
	// The keys of one map are one Lua table's: distinct, and placed by the hash.
	bool AddMap(const CArgumentMap& Map)
	{
		std::unordered_map<std::string, size_t, CKeyedHash> Groups;
		for (const auto& [strKey, pValue] : Map)
		{
			if (strKey.size() > InternedUpTo && ++Groups[Sampled(strKey)] > CLuaScripting::MaxHashTwins)
				return false;
			if (!AddInterned(strKey) || !Add(pValue))
				return false;
		}
		return true;
	}

	std::unordered_set<std::string_view, CKeyedHash> m_Interned;
	std::unordered_map<std::string, size_t, CKeyedHash> m_InternedGroups;
};

} // namespace

bool CLuaScripting::CanTakeInBulk(const CArgumentArray& Arguments) const
{
	CTwinCounter Counter;
	return Counter.Add(&Arguments);
}

} // namespace Talvex3D
