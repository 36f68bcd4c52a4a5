// The regular expression engine behind the regexp class: patterns compile to a small program
// run by a breadth-first matcher, so time stays linear in the text and no input can recurse deeply.
#pragma once

#include <squirrel.h>

#include <cstdint>
#include <string>
#include <vector>

namespace SqStd
{
class CRegex
{
  public:
	// False with szError set when the pattern is invalid.
	bool Compile(const char* szPattern, size_t nLength, std::string& strError);

	// Leftmost match starting at or after pStart, inside [pBegin, pEnd).
	bool Search(const char* pBegin, const char* pEnd, const char* pStart);
	// Whether the whole of [pBegin, pEnd) matches.
	bool Match(const char* pBegin, const char* pEnd);

	// Number of sub expressions, the whole match included.
	size_t GetGroupCount() const
	{
		return m_nGroups;
	}
	// Offsets (from the text begin) of group n of the last match; -1 for a group that did not take part.
	int64_t GetGroupBegin(size_t n) const
	{
		return m_Captures[n * 2];
	}
	int64_t GetGroupEnd(size_t n) const
	{
		return m_Captures[n * 2 + 1];
	}

  private:
	enum class EOp : uint8_t
	{
		Char,
		Any,
		Class,
		LineBegin,
		LineEnd,
		WordBoundary,
		NotWordBoundary,
		Split, // try m_iX first, then m_iY
		Jump,
		Save,
		Match,
	};
	struct SInstruction
	{
		EOp m_Op;
		unsigned char m_Char = 0;
		int32_t m_iX = 0;
		int32_t m_iY = 0;
	};
	struct SThreadList;

	bool Run(const char* pBegin, const char* pEnd, const char* pStart, bool bWhole);
	void AddThread(SThreadList& List, int32_t iPc, const char* pAt, const char* pBegin, const char* pEnd,
	               std::vector<int64_t>& Captures);

	friend class CRegexCompiler;
	std::vector<SInstruction> m_Program;
	std::vector<std::vector<bool>> m_Classes; // 256 entries each
	size_t m_nGroups = 0;
	std::vector<int64_t> m_Captures;
	std::vector<std::pair<int32_t, int64_t>> m_Stack; // work stack of AddThread
};
} // namespace SqStd
