// The regular expression engine behind the regexp class. It follows the language's own matcher,
// which scripts depend on: a repeat stops as soon as the element after it matches, an alternation
// commits to its first matching branch, and \b looks at white space. Each search has a step budget
// and the pattern's nesting is bounded, so no pattern or text can hang or overflow the stack.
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
	// False with strError set when the pattern is invalid.
	bool Compile(const char* szPattern, size_t nLength, std::string& strError);

	// First match starting at a position in [pStart, pEnd); pStart counts as the line begin.
	bool Search(const char* pBegin, const char* pEnd, const char* pStart);
	// Whether the whole of [pBegin, pEnd) matches.
	bool Match(const char* pBegin, const char* pEnd);
	// Whether the last search or match ran out of its step budget (and so reported no match).
	bool TooComplex() const
	{
		return m_nSteps > MAX_STEPS;
	}

	// Number of sub expressions, the whole match included.
	size_t GetGroupCount() const
	{
		return m_nGroups;
	}
	// Offsets (from the text begin) of the whole last match, where it is empty too.
	int64_t GetMatchBegin() const
	{
		return m_Captures[0];
	}
	int64_t GetMatchEnd() const
	{
		return m_Captures[1];
	}
	// Offsets (from the text begin) of group n of the last match; 0, 0 for a group that did not
	// take part or matched nothing.
	int64_t GetGroupBegin(size_t n) const
	{
		return m_Captures[n * 2] == m_Captures[n * 2 + 1] ? 0 : m_Captures[n * 2];
	}
	int64_t GetGroupEnd(size_t n) const
	{
		return m_Captures[n * 2] == m_Captures[n * 2 + 1] ? 0 : m_Captures[n * 2 + 1];
	}

  private:
	static constexpr size_t MAX_STEPS = 20000000;

	enum class EKind : uint8_t
	{
		Char,
		Any,
		Class,
		LineBegin,
		LineEnd,
		WordBoundary,
		NotWordBoundary,
		Balanced, // \mXY: from an X to the Y that closes it, Xs and Ys nesting
		Group,
		Alternation,
		Repeat,
	};
	// Nodes form chains through m_iNext; -1 ends a chain.
	struct SNode
	{
		EKind m_Kind;
		unsigned char m_Char = 0;
		int32_t m_iNext = -1;
		int32_t m_iLeft = -1;  // group body, alternation's first branch, repeated node
		int32_t m_iRight = -1; // alternation's second branch
		int32_t m_iIndex = -1; // class index, capture group (-1 = not capturing), or balanced's closing char
		uint16_t m_uMin = 0;   // repeat bounds; a maximum of 0xFFFF is unbounded
		uint16_t m_uMax = 0;
	};

	const char* MatchNode(int32_t iNode, const char* p, int32_t iFollow);
	const char* MatchChain(int32_t iNode, const char* p, int32_t iFollow);
	const char* MatchRepeat(const SNode& Node, const char* p, int32_t iFollow);
	bool AtWordBoundary(const char* p) const;
	void Reset(const char* pText, const char* pBegin, const char* pEnd);

	friend class CRegexCompiler;
	std::vector<SNode> m_Nodes;
	std::vector<std::vector<bool>> m_Classes; // 256 entries each
	int32_t m_iRoot = -1;
	size_t m_nGroups = 0;
	std::vector<int64_t> m_Captures;
	const char* m_pText = nullptr;  // offsets of captures count from here
	const char* m_pBegin = nullptr; // the line begin: where the search started
	const char* m_pEnd = nullptr;
	size_t m_nSteps = 0;
	int m_nDepth = 0;
	int m_iNextCapture = 1;
};
} // namespace SqStd
