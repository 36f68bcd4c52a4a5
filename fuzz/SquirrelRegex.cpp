// The regexp engine of the Squirrel string library: any pattern compiles or is refused, and any
// compiled pattern searches and matches any text without reading outside it. The first byte gives
// the pattern's length; the pattern follows, the rest is the text.
#include <sqstdstring.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	if (iSize == 0)
		return 0;
	size_t iPattern = pData[0];
	if (iPattern > iSize - 1)
		iPattern = iSize - 1;
	const std::string strPattern(reinterpret_cast<const char*>(pData + 1), iPattern);
	const std::string strText(reinterpret_cast<const char*>(pData + 1 + iPattern), iSize - 1 - iPattern);

	const SQChar* szError = nullptr;
	SQRex* pRex = sqstd_rex_compile(strPattern.c_str(), &szError);
	if (pRex == nullptr)
		return 0;
	const SQChar *pBegin = nullptr, *pEnd = nullptr;
	if (sqstd_rex_searchrange(pRex, strText.data(), strText.data() + strText.size(), &pBegin, &pEnd))
	{
		if (pBegin < strText.data() || pEnd > strText.data() + strText.size() || pEnd < pBegin)
			__builtin_trap();
		for (SQInteger i = 0; i < sqstd_rex_getsubexpcount(pRex); i++)
		{
			SQRexMatch Match;
			if (sqstd_rex_getsubexp(pRex, i, &Match) && Match.begin != nullptr &&
			    (Match.begin < strText.data() || Match.begin + Match.len > strText.data() + strText.size()))
				__builtin_trap();
		}
	}
	sqstd_rex_match(pRex, strText.c_str());
	sqstd_rex_free(pRex);
	return 0;
}
