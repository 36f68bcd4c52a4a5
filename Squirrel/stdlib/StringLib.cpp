/*
 * Implements the script string library and the C regular expression API on top of CRegex. Format
 * walks a format string, checks each conversion's flags, width and precision, takes the next
 * argument and writes it either through a fast path for plain %d, %i and %f or through vsnprintf.
 * The regexp class keeps one SQRex per instance, set by its constructor and freed by a release
 * hook; its methods read texts up to the first NUL and report offsets from the text begin. The
 * sqstd_rex_* functions use the same SQRex and record the text of each match or search so
 * sqstd_rex_getsubexp can turn offsets back into pointers.
 */
#include "Regex.h"
#include "StdLib.h"

#include <sqstdstring.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// One compiled expression; m_strError holds the compile error text that is raised or handed to the
// caller.
struct SQRex
{
	SqStd::CRegex m_Regex;
	const SQChar* m_pText = nullptr; // begin of the text of the last match
	std::string m_strError;
};

namespace SqStd
{
static const int g_RegexpTypeTag = 0;

static bool IsSpace(SQChar c)
{
	// Space plus the control characters tab through carriage return (0x09 to 0x0D).
	return c == ' ' || (c >= '\t' && c <= '\r');
}

// Appends one conversion of a format string; its form is "%[flags][width][.precision]" without the type.
static bool AppendFormatted(std::string& strOut, const std::string& strSpec, const char* szLength, char cType, ...)
{
	// For example, a spec "%-5" with "ll" and 'd' builds "%-5lld"; the copy of the argument list
	// exists because the first vsnprintf consumes Args.
	std::string strFormat = strSpec + szLength + cType;
	va_list Args, Copy;
	va_start(Args, cType);
	va_copy(Copy, Args);
	// One pass into a buffer on the stack; a second into the string only when that was too short.
	char szBuffer[256];
	int iLength = vsnprintf(szBuffer, sizeof(szBuffer), strFormat.c_str(), Args);
	va_end(Args);
	if (iLength < 0)
	{
		va_end(Copy);
		return false;
	}
	// vsnprintf returns the full length even when it had to cut the text, so a result of 256 or
	// more means szBuffer holds only a prefix; the string then grows by one extra byte for the NUL
	// vsnprintf writes, which the last resize drops.
	if (static_cast<size_t>(iLength) < sizeof(szBuffer))
		strOut.append(szBuffer, static_cast<size_t>(iLength));
	else
	{
		size_t nOld = strOut.size();
		strOut.resize(nOld + static_cast<size_t>(iLength) + 1);
		vsnprintf(strOut.data() + nOld, static_cast<size_t>(iLength) + 1, strFormat.c_str(), Copy);
		strOut.resize(nOld + static_cast<size_t>(iLength));
	}
	va_end(Copy);
	return true;
}

// The conversions without flags or width that scripts use most, written as printf would write
// them but without its cost: "%d", "%i", "%f" and "%.Nf". False when the conversion is another.
static bool AppendPlainNumber(std::string& strOut, const std::string& strSpec, char cType, SQInteger iValue,
                              double dValue)
{
	char szBuffer[512]; // the largest float with 99 decimals fits
	std::to_chars_result Result;
	// strSpec starts with '%', so a size of 1 means no flags, width or precision, and "%." plus up
	// to two digits has a size of at most 4. For example "%.2" with 3.14159 writes "3.14".
	if ((cType == 'd' || cType == 'i') && strSpec.size() == 1)
		Result = std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), static_cast<long long>(iValue));
	else if (cType == 'f' && (strSpec.size() == 1 || (strSpec[1] == '.' && strSpec.size() <= 4)))
	{
		int iPrecision = 6;
		if (strSpec.size() > 1)
			iPrecision = std::atoi(strSpec.c_str() + 2); // "%." alone is a precision of 0, as in printf
		Result = std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), dValue, std::chars_format::fixed, iPrecision);
	}
	else
		return false;
	// A conversion error sends the caller back to vsnprintf.
	if (Result.ec != std::errc())
		return false;
	strOut.append(szBuffer, static_cast<size_t>(Result.ptr - szBuffer));
	return true;
}

// Width and precision take at most two digits each, and flags, width and precision together at
// most twenty characters, so no conversion can ask for a huge buffer; longer ones are errors.
constexpr int MAX_FORMAT_DIGITS = 2;
constexpr SQInteger MAX_FORMAT_SPEC = 20;

static bool IsDigit(SQChar c)
{
	return c >= '0' && c <= '9';
}

static SQRESULT Format(HSQUIRRELVM v, SQInteger iFormatIndex, std::string& strOut)
{
	const SQChar* szFormat = nullptr;
	if (SQ_FAILED(sq_getstring(v, iFormatIndex, &szFormat)))
		return sq_throwerror(v, _SC("format string expected"));
	SQInteger iLength = sq_getsize(v, iFormatIndex);
	SQInteger iParam = iFormatIndex + 1;
	SQInteger iTop = sq_gettop(v);
	// The text is read as a C string (it ends with a NUL past iLength), so a conversion cut short by
	// the end meets the NUL and is an invalid format.
	for (SQInteger i = 0; i < iLength;)
	{
		if (szFormat[i] != '%')
		{
			strOut += szFormat[i++];
			continue;
		}
		// A doubled percent sign writes one and takes no argument.
		if (szFormat[i + 1] == '%')
		{
			strOut += '%';
			i += 2;
			continue;
		}
		++i;
		// Every conversion, even an invalid one, needs its value first.
		if (iParam > iTop)
			return sq_throwerror(v, _SC("not enough paramters for the given format string"));
		SQInteger iStart = i;
		// strchr also finds the terminating NUL when asked for 0, so the second test stops the
		// flags at the end of the text.
		while (strchr("-+ #0", szFormat[i]) != nullptr && szFormat[i] != 0)
			++i;
		// For example "%100d" fails here on its third digit.
		for (int iDigits = 0; IsDigit(szFormat[i]); ++i)
			if (++iDigits > MAX_FORMAT_DIGITS)
				return sq_throwerror(v, _SC("width format too long"));
		if (szFormat[i] == '.')
		{
			++i;
			for (int iDigits = 0; IsDigit(szFormat[i]); ++i)
				if (++iDigits > MAX_FORMAT_DIGITS)
					return sq_throwerror(v, _SC("precision format too long"));
		}
		// Flags may repeat, so only this total bounds them.
		if (i - iStart > MAX_FORMAT_SPEC)
			return sq_throwerror(v, _SC("format too long"));
		std::string strSpec = "%";
		strSpec.append(szFormat + iStart, static_cast<size_t>(i - iStart));
		// At the end of the text cType is the NUL, which falls to the default case as an invalid
		// format.
		char cType = szFormat[i++];
		bool bOk = true;
		switch (cType)
		{
		case 's': {
			const SQChar* szValue = nullptr;
			if (SQ_FAILED(sq_getstring(v, iParam, &szValue)))
				return sq_throwerror(v, _SC("string expected for the specified format"));
			// Like printf, the value ends at its first NUL.
			if (strSpec.size() == 1)
				strOut.append(szValue, strnlen(szValue, static_cast<size_t>(sq_getsize(v, iParam))));
			else
				bOk = AppendFormatted(strOut, strSpec, "", 's', szValue);
			break;
		}
		case 'd':
		case 'i':
		case 'o':
		case 'u':
		case 'x':
		case 'X':
		case 'c': {
			SQInteger iValue = 0;
			// A bool is refused before it is read, so true never formats as a number.
			if (sq_gettype(v, iParam) == OT_BOOL || SQ_FAILED(sq_getinteger(v, iParam, &iValue)))
				return sq_throwerror(v, _SC("integer expected for the specified format"));
			// Plain %d and %i take the fast path; otherwise %c gets an int, and the other integer
			// conversions get "ll" and a long long so 64-bit values print in full: "%x" becomes
			// "%llx".
			if (AppendPlainNumber(strOut, strSpec, cType, iValue, 0))
				bOk = true;
			else if (cType == 'c')
				bOk = AppendFormatted(strOut, strSpec, "", 'c', static_cast<int>(iValue));
			else
				bOk = AppendFormatted(strOut, strSpec, "ll", cType, static_cast<long long>(iValue));
			break;
		}
		case 'f':
		case 'e':
		case 'E':
		case 'g':
		case 'G': {
			SQFloat fValue = 0;
			if (SQ_FAILED(sq_getfloat(v, iParam, &fValue)))
				return sq_throwerror(v, _SC("float expected for the specified format"));
			// Only 'f' can take the fast path; e, E, g and G always go through vsnprintf.
			if (!AppendPlainNumber(strOut, strSpec, cType, 0, static_cast<double>(fValue)))
				bOk = AppendFormatted(strOut, strSpec, "", cType, static_cast<double>(fValue));
			break;
		}
		default:
			return sq_throwerror(v, _SC("invalid format"));
		}
		if (!bOk)
			return sq_throwerror(v, _SC("invalid format"));
		// Each conversion uses up exactly one argument; extra arguments are ignored.
		++iParam;
	}
	return SQ_OK;
}

static SQInteger FunctionFormat(HSQUIRRELVM v)
{
	std::string strOut;
	if (SQ_FAILED(Format(v, 2, strOut)))
		return SQ_ERROR;
	// The explicit length keeps bytes after an embedded NUL, such as the one "%c" writes for 0.
	sq_pushstring(v, strOut.data(), static_cast<SQInteger>(strOut.size()));
	return 1;
}

static void GetString(HSQUIRRELVM v, SQInteger idx, const SQChar*& szText, SQInteger& iLength)
{
	sq_getstring(v, idx, &szText);
	iLength = sq_getsize(v, idx);
}

static SQInteger PushStripped(HSQUIRRELVM v, bool bLeft, bool bRight)
{
	const SQChar* szText = nullptr;
	SQInteger iLength = 0;
	GetString(v, 2, szText, iLength);
	SQInteger iBegin = 0, iEnd = iLength;
	if (bLeft)
		while (iBegin < iEnd && IsSpace(szText[iBegin]))
			++iBegin;
	// For a text of only white space the right scan stops at iBegin, giving the empty string.
	if (bRight)
		while (iEnd > iBegin && IsSpace(szText[iEnd - 1]))
			--iEnd;
	sq_pushstring(v, szText + iBegin, iEnd - iBegin);
	return 1;
}

static SQInteger FunctionStrip(HSQUIRRELVM v)
{
	return PushStripped(v, true, true);
}

static SQInteger FunctionLStrip(HSQUIRRELVM v)
{
	return PushStripped(v, true, false);
}

static SQInteger FunctionRStrip(HSQUIRRELVM v)
{
	return PushStripped(v, false, true);
}

static SQInteger FunctionSplit(HSQUIRRELVM v)
{
	const SQChar *szText = nullptr, *szSeparators = nullptr;
	SQInteger iLength = 0, iSeparators = 0;
	GetString(v, 2, szText, iLength);
	GetString(v, 3, szSeparators, iSeparators);
	if (iSeparators == 0)
		return sq_throwerror(v, _SC("empty separators string"));
	sq_newarray(v, 0);
	// The text ends at its first NUL. Every separator ends a piece, empty ones included; the text
	// after the last one is a piece only when it is not empty.
	iLength = static_cast<SQInteger>(strnlen(szText, static_cast<size_t>(iLength)));
	// For example "a,,b," split on "," gives "a", "" and "b": the trailing separator ends "b" and
	// the empty rest is dropped.
	SQInteger iStart = 0;
	for (SQInteger i = 0; i < iLength; ++i)
	{
		// Any single byte of the separators string is a separator; they are not matched as a
		// sequence.
		if (memchr(szSeparators, szText[i], static_cast<size_t>(iSeparators)) == nullptr)
			continue;
		sq_pushstring(v, szText + iStart, i - iStart);
		sq_arrayappend(v, -2);
		iStart = i + 1;
	}
	if (iStart < iLength)
	{
		sq_pushstring(v, szText + iStart, iLength - iStart);
		sq_arrayappend(v, -2);
	}
	return 1;
}

static SQInteger FunctionEscape(HSQUIRRELVM v)
{
	const SQChar* szText = nullptr;
	SQInteger iLength = 0;
	GetString(v, 2, szText, iLength);
	std::string strOut;
	// The reserve is only a lower bound; escapes make the output longer.
	strOut.reserve(static_cast<size_t>(iLength));
	for (SQInteger i = 0; i < iLength; ++i)
	{
		unsigned char c = static_cast<unsigned char>(szText[i]);
		switch (c)
		{
		case '"':
		case '\'':
		case '\\':
			strOut += '\\';
			strOut += static_cast<char>(c);
			break;
		case 0:
			strOut += "\\0";
			break;
		default:
			// For example 0x0A becomes "\x0a" and 0x7F "\x7f", while 0x80 becomes "\xffffff80";
			// the 16-byte buffer holds the longest, with eight hex digits.
			if (c < 0x20 || c >= 0x7F)
			{
				// A byte above 0x7F is written as the sign-extended 32-bit value of a signed char,
				// as the language's own escape writes it ("\xffffff80").
				char szHex[16];
				snprintf(szHex, sizeof(szHex), "\\x%02x",
				         static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c))));
				strOut += szHex;
			}
			else
				strOut += static_cast<char>(c);
			break;
		}
	}
	sq_pushstring(v, strOut.data(), static_cast<SQInteger>(strOut.size()));
	return 1;
}

static SQInteger FunctionStartsWith(HSQUIRRELVM v)
{
	const SQChar *szText = nullptr, *szPrefix = nullptr;
	SQInteger iLength = 0, iPrefix = 0;
	GetString(v, 2, szText, iLength);
	GetString(v, 3, szPrefix, iPrefix);
	// An empty prefix always matches; the comparison covers the whole prefix, NULs included.
	sq_pushbool(v, iPrefix <= iLength && memcmp(szText, szPrefix, static_cast<size_t>(iPrefix)) == 0);
	return 1;
}

static SQInteger FunctionEndsWith(HSQUIRRELVM v)
{
	const SQChar *szText = nullptr, *szSuffix = nullptr;
	SQInteger iLength = 0, iSuffix = 0;
	GetString(v, 2, szText, iLength);
	GetString(v, 3, szSuffix, iSuffix);
	// The last iSuffix bytes of the text are compared; an empty suffix always matches.
	sq_pushbool(v,
	            iSuffix <= iLength && memcmp(szText + iLength - iSuffix, szSuffix, static_cast<size_t>(iSuffix)) == 0);
	return 1;
}

// The mask's '.' accepts any type for the environment; format's -2 allows any number of arguments
// after the format.
static const FunctionEntry g_StringGlobals[] = {
    {_SC("format"), FunctionFormat, -2, _SC(".s")},
    {_SC("strip"), FunctionStrip, 2, _SC(".s")},
    {_SC("lstrip"), FunctionLStrip, 2, _SC(".s")},
    {_SC("rstrip"), FunctionRStrip, 2, _SC(".s")},
    {_SC("split"), FunctionSplit, 3, _SC(".ss")},
    {_SC("escape"), FunctionEscape, 2, _SC(".s")},
    {_SC("startswith"), FunctionStartsWith, 3, _SC(".ss")},
    {_SC("endswith"), FunctionEndsWith, 3, _SC(".ss")},
    {nullptr, nullptr, 0, nullptr},
};

static SQInteger RegexpReleaseHook(SQUserPointer pRex, SQInteger)
{
	// Runs when the instance is collected, deleting the SQRex its constructor set.
	sqstd_rex_free(static_cast<SQRex*>(pRex));
	return 1;
}

static SQRex* GetRegexp(HSQUIRRELVM v)
{
	SQUserPointer pRex = nullptr;
	// An instance whose constructor never ran or failed has a null pointer and is refused too.
	if (SQ_FAILED(sq_getinstanceup(v, 1, &pRex, (SQUserPointer)&g_RegexpTypeTag)) || pRex == nullptr)
	{
		sq_throwerror(v, _SC("invalid type tag"));
		return nullptr;
	}
	return static_cast<SQRex*>(pRex);
}

static SQInteger FunctionRegexpConstructor(HSQUIRRELVM v)
{
	SQUserPointer pOld = nullptr;
	// The constructor may run again on an instance that already has an expression; pOld is that
	// expression or null.
	if (SQ_FAILED(sq_getinstanceup(v, 1, &pOld, (SQUserPointer)&g_RegexpTypeTag)))
		return sq_throwerror(v, _SC("invalid type tag"));
	const SQChar* szPattern = nullptr;
	SQInteger iLength = 0;
	GetString(v, 2, szPattern, iLength);
	SQRex* pRex = new SQRex;
	// patterns and texts are read as the language's library reads them: up to their first NUL
	if (!pRex->m_Regex.Compile(szPattern, strnlen(szPattern, static_cast<size_t>(iLength)), pRex->m_strError))
	{
		// The error is raised while pRex, which holds its text, still exists; a failed compile
		// leaves any earlier expression in place.
		sq_throwerror(v, pRex->m_strError.c_str());
		delete pRex;
		return SQ_ERROR;
	}
	// The old expression is freed only once the new one compiled.
	delete static_cast<SQRex*>(pOld);
	sq_setinstanceup(v, 1, pRex);
	sq_setreleasehook(v, 1, RegexpReleaseHook);
	return 0;
}

// Reads the subject string and the optional start offset; false for a start outside the text,
// which finds nothing. The text searched ends at the first NUL from the start on.
static bool GetSubject(HSQUIRRELVM v, const SQChar*& szText, SQInteger& iLength, SQInteger& iStart)
{
	GetString(v, 2, szText, iLength);
	iStart = OptionalInteger(v, 3, 0);
	// An offset equal to the length is allowed and searches the empty rest. For example, "ab\0cd"
	// from 0 is searched as "ab", and from 3 as "cd".
	if (iStart < 0 || iStart > iLength)
		return false;
	iLength = iStart + static_cast<SQInteger>(strnlen(szText + iStart, static_cast<size_t>(iLength - iStart)));
	return true;
}

static void PushRange(HSQUIRRELVM v, int64_t iBegin, int64_t iEnd)
{
	sq_newtable(v);
	sq_pushstring(v, _SC("begin"), -1);
	sq_pushinteger(v, iBegin);
	sq_rawset(v, -3);
	sq_pushstring(v, _SC("end"), -1);
	sq_pushinteger(v, iEnd);
	sq_rawset(v, -3);
}

static SQInteger FunctionRegexpSearch(HSQUIRRELVM v)
{
	SQRex* pRex = GetRegexp(v);
	const SQChar* szText = nullptr;
	SQInteger iLength = 0, iStart = 0;
	if (pRex == nullptr)
		return SQ_ERROR;
	// A bad start or no match, a search over its step budget included, returns no value, so the
	// script gets null.
	if (!GetSubject(v, szText, iLength, iStart) || !pRex->m_Regex.Search(szText, szText + iLength, szText + iStart))
		return 0;
	PushRange(v, pRex->m_Regex.GetMatchBegin(), pRex->m_Regex.GetMatchEnd());
	return 1;
}

static SQInteger FunctionRegexpCapture(HSQUIRRELVM v)
{
	SQRex* pRex = GetRegexp(v);
	const SQChar* szText = nullptr;
	SQInteger iLength = 0, iStart = 0;
	if (pRex == nullptr)
		return SQ_ERROR;
	if (!GetSubject(v, szText, iLength, iStart) || !pRex->m_Regex.Search(szText, szText + iLength, szText + iStart))
		return 0;
	sq_newarray(v, 0);
	// One begin/end table per group, the whole match first.
	for (size_t i = 0; i < pRex->m_Regex.GetGroupCount(); ++i)
	{
		PushRange(v, pRex->m_Regex.GetGroupBegin(i), pRex->m_Regex.GetGroupEnd(i));
		sq_arrayappend(v, -2);
	}
	return 1;
}

static SQInteger FunctionRegexpMatch(HSQUIRRELVM v)
{
	SQRex* pRex = GetRegexp(v);
	if (pRex == nullptr)
		return SQ_ERROR;
	const SQChar* szText = nullptr;
	SQInteger iLength = 0;
	GetString(v, 2, szText, iLength);
	// The whole text up to its first NUL must match.
	sq_pushbool(v, pRex->m_Regex.Match(szText, szText + strnlen(szText, static_cast<size_t>(iLength))));
	return 1;
}

static SQInteger FunctionRegexpSubExpCount(HSQUIRRELVM v)
{
	SQRex* pRex = GetRegexp(v);
	if (pRex == nullptr)
		return SQ_ERROR;
	sq_pushinteger(v, static_cast<SQInteger>(pRex->m_Regex.GetGroupCount()));
	return 1;
}

static SQInteger FunctionRegexp_typeof(HSQUIRRELVM v)
{
	// typeof on an instance gives "regexp".
	sq_pushstring(v, _SC("regexp"), -1);
	return 1;
}

// search and capture take the start offset as an optional third argument.
static const FunctionEntry g_RegexpMethods[] = {
    {_SC("constructor"), FunctionRegexpConstructor, 2, _SC("xs")},
    {_SC("search"), FunctionRegexpSearch, -2, _SC("xsn")},
    {_SC("match"), FunctionRegexpMatch, 2, _SC("xs")},
    {_SC("capture"), FunctionRegexpCapture, -2, _SC("xsn")},
    {_SC("subexpcount"), FunctionRegexpSubExpCount, 1, _SC("x")},
    {_SC("_typeof"), FunctionRegexp_typeof, 1, _SC("x")},
    {nullptr, nullptr, 0, nullptr},
};
} // namespace SqStd

using namespace SqStd;

SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output)
{
	std::string strOut;
	if (SQ_FAILED(Format(v, nformatstringidx, strOut)))
		return SQ_ERROR;
	// One byte more than the text for the copied NUL; the result lives in the VM's scratchpad.
	SQChar* pBuffer = sq_getscratchpad(v, static_cast<SQInteger>(strOut.size()) + 1);
	memcpy(pBuffer, strOut.c_str(), strOut.size() + 1);
	*outlen = static_cast<SQInteger>(strOut.size());
	*output = pBuffer;
	return SQ_OK;
}

SQRESULT sqstd_register_stringlib(HSQUIRRELVM v)
{
	// The class goes into the table on top of the stack under "regexp", then the string functions
	// into the same table.
	sq_pushstring(v, _SC("regexp"), -1);
	sq_newclass(v, SQFalse);
	sq_settypetag(v, -1, (SQUserPointer)&g_RegexpTypeTag);
	RegisterFunctions(v, g_RegexpMethods);
	sq_newslot(v, -3, SQFalse);
	RegisterFunctions(v, g_StringGlobals);
	return SQ_OK;
}

SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error)
{
	SQRex* pRex = new SQRex;
	// The pattern is read up to its first NUL with strlen.
	if (!pRex->m_Regex.Compile(pattern, strlen(pattern), pRex->m_strError))
	{
		// The text must outlive the failed expression: keep it in a static slot per thread.
		static thread_local std::string s_strLastError;
		s_strLastError = pRex->m_strError;
		// The text stays valid until the next failed compile on the same thread; error may be
		// null.
		if (error != nullptr)
			*error = s_strLastError.c_str();
		delete pRex;
		return nullptr;
	}
	return pRex;
}

void sqstd_rex_free(SQRex* exp)
{
	// Deleting nullptr does nothing.
	delete exp;
}

SQBool sqstd_rex_match(SQRex* exp, const SQChar* text)
{
	// The text is kept so that sqstd_rex_getsubexp can turn offsets into pointers later.
	exp->m_pText = text;
	return exp->m_Regex.Match(text, text + strlen(text)) ? SQTrue : SQFalse;
}

SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end, const SQChar** out_begin,
                             const SQChar** out_end)
{
	exp->m_pText = text_begin;
	// text_begin is both the origin of the offsets and the line begin.
	if (!exp->m_Regex.Search(text_begin, text_end, text_begin))
		return SQFalse;
	if (out_begin != nullptr)
		*out_begin = text_begin + exp->m_Regex.GetMatchBegin();
	if (out_end != nullptr)
		*out_end = text_begin + exp->m_Regex.GetMatchEnd();
	return SQTrue;
}

SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin, const SQChar** out_end)
{
	return sqstd_rex_searchrange(exp, text, text + strlen(text), out_begin, out_end);
}

SQInteger sqstd_rex_getsubexpcount(SQRex* exp)
{
	return static_cast<SQInteger>(exp->m_Regex.GetGroupCount());
}

SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp)
{
	// Before any match or search m_pText is null, so no group is available.
	if (n < 0 || n >= sqstd_rex_getsubexpcount(exp) || exp->m_pText == nullptr)
		return SQFalse;
	// A group that took no part or matched nothing reads as 0, 0, and so comes out as an empty
	// match at the text begin.
	int64_t iBegin = exp->m_Regex.GetGroupBegin(static_cast<size_t>(n));
	int64_t iEnd = exp->m_Regex.GetGroupEnd(static_cast<size_t>(n));
	// Negative or reversed offsets give a null begin and a length of 0.
	if (iBegin < 0 || iEnd < iBegin)
	{
		subexp->begin = nullptr;
		subexp->len = 0;
		return SQTrue;
	}
	subexp->begin = exp->m_pText + iBegin;
	subexp->len = iEnd - iBegin;
	return SQTrue;
}
