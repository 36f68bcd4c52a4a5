#pragma once

#include <Network/Packet.h>

#include <Engine/Context.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <strings.h>
#include <type_traits>
#include <utility>
#include <variant>

namespace Talvex3D
{

// One key of a table of settings and everything about it: the server's settings
// (ServerSettings.cpp) and the game's (Server/Game/GameSettings.cpp) are each such a table over
// their own fields, read alike from server.xml, the command line and at run time. Whole numbers
// keep [m_iMin, m_iMax]; texts keep at most m_iMax characters (0: any length). m_szMessage
// replaces the generic refusal: for a choice it is the message of an unknown name, which falls
// back to the default; for a real it is printf-style with one %s, the refused text, and the real
// then keeps [m_dMin, m_dMax]. m_szZeroMessage, when set, is the message of a 0 outside the limits.
template <typename S> struct TSettingKey
{
	using tField = std::variant<std::string S::*, bool S::*, size_t S::*, uint16_t S::*, int32_t S::*, float S::*,
	                            ePacketPriority S::*>;

	const char* m_szKey;
	tField m_Field;
	const char* m_szDefault;
	int64_t m_iMin = 0;
	int64_t m_iMax = 0;
	const char* m_szMessage = nullptr;
	const char* m_szZeroMessage = nullptr;
	const char* const* m_pszChoices = nullptr;
	double m_dMin = 0;
	double m_dMax = 0;
	// The value for the IV games when server.xml does not give one (null: m_szDefault).
	const char* m_szIVDefault = nullptr;
	// The value for the other games whatever server.xml says (null: as read), for what only the IV
	// games have.
	const char* m_szOtherGames = nullptr;
	// The key's name in the engine's runtime configuration (null: none). A whole number takes the
	// registry's number; any other key its text.
	const char* m_szRuntimeKey = nullptr;
};

namespace SettingsTable
{

template <typename S> const TSettingKey<S>* FindKey(std::span<const TSettingKey<S>> Keys, const char* szKey)
{
	for (const TSettingKey<S>& Key : Keys)
	{
		if (strcasecmp(Key.m_szKey, szKey) == 0)
			return &Key;
	}
	return nullptr;
}

// A whole number: an integer field that is no choice.
template <typename S> bool IsWholeNumber(const TSettingKey<S>& Key)
{
	return Key.m_pszChoices == nullptr && std::visit(
	                                          [](auto pField) {
		                                          using T =
		                                              std::remove_reference_t<decltype(std::declval<S&>().*pField)>;
		                                          return std::is_integral_v<T> && !std::is_same_v<T, bool>;
	                                          },
	                                          Key.m_Field);
}

// Leading and trailing white space of an element's text is no part of a number.
inline std::string Trimmed(const char* szText)
{
	std::string strText = szText;
	const char* szSpace = " \t\r\n";
	size_t iFirst = strText.find_first_not_of(szSpace);
	if (iFirst == std::string::npos)
		return std::string();
	return strText.substr(iFirst, strText.find_last_not_of(szSpace) - iFirst + 1);
}

inline bool ReadInteger(const std::string& strText, int64_t& iValue, bool& bTooLarge)
{
	if (strText.empty())
		return false;
	char* szEnd = nullptr;
	errno = 0;
	long long llValue = strtoll(strText.c_str(), &szEnd, 10);
	if (*szEnd != '\0')
		return false;
	bTooLarge = errno == ERANGE;
	iValue = llValue;
	return true;
}

inline bool ReadFloat(const std::string& strText, float& fValue)
{
	if (strText.empty())
		return false;
	char* szEnd = nullptr;
	float fRead = strtof(strText.c_str(), &szEnd);
	if (*szEnd != '\0' || !std::isfinite(fRead))
		return false;
	fValue = fRead;
	return true;
}

// Refuses with the key's own message, or the generic one.
template <typename S>
bool Refuse(const TSettingKey<S>& Key, const char* szOrigin, const char* szText, bool bNumber, int64_t iValue)
{
	if (bNumber && iValue == 0 && Key.m_szZeroMessage != nullptr)
		Context::LogError("%s", Key.m_szZeroMessage);
	else if (bNumber && Key.m_szMessage != nullptr)
		Context::LogError("%s", Key.m_szMessage);
	else if (bNumber)
		Context::LogError("The %s should be between %lld and %lld, not %s!", szOrigin, (long long)Key.m_iMin,
		                  (long long)Key.m_iMax, szText);
	else
		Context::LogError("The %s should be a number, not '%s'!", szOrigin, szText);
	return false;
}

template <typename S, typename T>
bool SetInteger(S& Settings, T S::*pField, const TSettingKey<S>& Key, const char* szText, const char* szOrigin)
{
	std::string strText = Trimmed(szText);
	int64_t iValue = 0;
	bool bTooLarge = false;
	if (!ReadInteger(strText, iValue, bTooLarge))
		return Refuse(Key, szOrigin, szText, false, 0);
	if (bTooLarge || iValue < Key.m_iMin || iValue > Key.m_iMax)
		return Refuse(Key, szOrigin, strText.c_str(), true, bTooLarge ? 1 : iValue);
	Settings.*pField = static_cast<T>(iValue);
	return true;
}

// A choice: the index of the name (letter case ignored); an unknown name logs the key's message
// and takes the default.
template <typename S, typename T>
bool SetChoice(S& Settings, T S::*pField, const TSettingKey<S>& Key, const char* szText)
{
	const char* szName = szText;
	for (int iPass = 0; iPass < 2; iPass++)
	{
		for (int i = 0; Key.m_pszChoices[i] != nullptr; i++)
		{
			if (strcasecmp(Key.m_pszChoices[i], szName) == 0)
			{
				Settings.*pField = static_cast<T>(i);
				return true;
			}
		}
		Context::LogError("%s", Key.m_szMessage);
		szName = Key.m_szDefault;
	}
	return true;
}

// Whether a real lies within its key's limits; when not, the refusal (szText, or the value with
// %g, names it; pstrMessage may be null).
template <typename S>
bool CheckReal(const TSettingKey<S>& Key, double dValue, const char* szText, std::string* pstrMessage)
{
	if (Key.m_szMessage == nullptr || (dValue >= Key.m_dMin && dValue <= Key.m_dMax))
		return true;
	char szValue[32];
	if (szText == nullptr)
	{
		snprintf(szValue, sizeof(szValue), "%g", dValue);
		szText = szValue;
	}
	if (pstrMessage == nullptr)
		return false;
	char szMessage[256];
	snprintf(szMessage, sizeof(szMessage), Key.m_szMessage, szText);
	*pstrMessage = szMessage;
	return false;
}

// Whether a number lies within the limits of a key that has fractional limits (any other key, or
// none, takes every number).
template <typename S>
bool CheckNumber(std::span<const TSettingKey<S>> Keys, const char* szKey, double dValue, const char* szText,
                 std::string* pstrMessage)
{
	const TSettingKey<S>* pKey = FindKey(Keys, szKey);
	return pKey == nullptr || !std::holds_alternative<float S::*>(pKey->m_Field) ||
	       CheckReal(*pKey, dValue, szText, pstrMessage);
}

// Sets the key's field from its text, or refuses it (false, the message logged, the field kept).
template <typename S> bool SetKey(S& Settings, const TSettingKey<S>& Key, const char* szText, const char* szOrigin)
{
	return std::visit(
	    [&](auto pField) -> bool {
		    using T = std::remove_reference_t<decltype(Settings.*pField)>;
		    if constexpr (std::is_same_v<T, std::string>)
		    {
			    std::string strText = szText;
			    if (Key.m_iMax > 0 && strText.size() > size_t(Key.m_iMax))
				    strText.resize(size_t(Key.m_iMax));
			    Settings.*pField = std::move(strText);
			    return true;
		    }
		    else if constexpr (std::is_same_v<T, bool>)
		    {
			    // Any other text keeps the value.
			    if (strcmp(szText, "true") == 0 || strcmp(szText, "1") == 0)
				    Settings.*pField = true;
			    else if (strcmp(szText, "false") == 0 || strcmp(szText, "0") == 0)
				    Settings.*pField = false;
			    return true;
		    }
		    else if constexpr (std::is_same_v<T, float>)
		    {
			    float fValue;
			    if (!ReadFloat(Trimmed(szText), fValue))
				    return Refuse(Key, szOrigin, szText, false, 0);
			    std::string strMessage;
			    if (!CheckReal(Key, fValue, Trimmed(szText).c_str(), &strMessage))
			    {
				    Context::LogError("%s", strMessage.c_str());
				    return false;
			    }
			    Settings.*pField = fValue;
			    return true;
		    }
		    else if constexpr (std::is_same_v<T, ePacketPriority>)
			    return SetChoice(Settings, pField, Key, szText);
		    else
		    {
			    if (Key.m_pszChoices != nullptr)
				    return SetChoice(Settings, pField, Key, szText);
			    return SetInteger(Settings, pField, Key, szText, szOrigin);
		    }
	    },
	    Key.m_Field);
}

// Every key's default.
template <typename S> void SetDefaults(S& Settings, std::span<const TSettingKey<S>> Keys)
{
	for (const TSettingKey<S>& Key : Keys)
		SetKey(Settings, Key, Key.m_szDefault, Key.m_szKey);
}

} // namespace SettingsTable

} // namespace Talvex3D
