#include "Regex.h"

namespace SqStd
{
// Bounds that keep any pattern cheap: nesting of groups and alternations (parser and matcher
// recursion) and the depth of nested match calls (each repeat looks ahead at what follows it).
constexpr int MAX_NESTING = 1000;
constexpr int MAX_MATCH_DEPTH = 4000;
constexpr uint16_t UNBOUNDED = 0xFFFF;

static bool IsWordChar(unsigned char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The predefined classes (\w, \d, ...) on 8-bit characters, independent of the C locale.
static bool InPredefinedClass(char cClass, unsigned char c, bool& bKnown)
{
	bKnown = true;
	bool bLower = c >= 'a' && c <= 'z', bUpper = c >= 'A' && c <= 'Z', bDigit = c >= '0' && c <= '9';
	bool bSpace = c == ' ' || (c >= '\t' && c <= '\r');
	bool bControl = c < 0x20 || c == 0x7F;
	bool bPunct = c > 0x20 && c < 0x7F && !bLower && !bUpper && !bDigit;
	bool bHex = bDigit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
	switch (cClass)
	{
	case 'a':
		return bLower || bUpper;
	case 'A':
		return !(bLower || bUpper);
	case 'w':
		return IsWordChar(c);
	case 'W':
		return !IsWordChar(c);
	case 's':
		return bSpace;
	case 'S':
		return !bSpace;
	case 'd':
		return bDigit;
	case 'D':
		return !bDigit;
	case 'x':
		return bHex;
	case 'X':
		return !bHex;
	case 'c':
		return bControl;
	case 'C':
		return !bControl;
	case 'p':
		return bPunct;
	case 'P':
		return !bPunct;
	case 'l':
		return bLower;
	case 'u':
		return bUpper;
	default:
		bKnown = false;
		return false;
	}
}

static bool IsPredefinedClass(char c)
{
	bool bKnown = false;
	InPredefinedClass(c, 0, bKnown);
	return bKnown;
}

static unsigned char EscapedChar(char c)
{
	switch (c)
	{
	case 't':
		return '\t';
	case 'n':
		return '\n';
	case 'r':
		return '\r';
	case 'f':
		return '\f';
	case 'v':
		return '\v';
	default:
		return static_cast<unsigned char>(c);
	}
}

static bool IsSpace(unsigned char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

// Only printable characters stand for themselves in a pattern; others must be escaped.
static bool IsPrintable(char c)
{
	return c >= 0x20 && c < 0x7F;
}

static bool IsDigit(char c)
{
	return c >= '0' && c <= '9';
}

class CRegexCompiler
{
  public:
	CRegexCompiler(CRegex& Regex, const char* szPattern, size_t nLength)
	    : m_Regex(Regex), m_p(szPattern), m_pEnd(szPattern + nLength)
	{
	}

	bool Compile(std::string& strError)
	{
		m_Regex.m_Nodes.clear();
		m_Regex.m_Classes.clear();
		m_Regex.m_nGroups = 1;
		m_Regex.m_iRoot = -1;
		// An empty pattern matches the empty text everywhere.
		if (m_p != m_pEnd)
		{
			m_Regex.m_iRoot = ParseList(0);
			if (m_szError == nullptr && m_p != m_pEnd)
				Fail("unexpected character");
		}
		if (m_szError != nullptr)
		{
			strError = m_szError;
			return false;
		}
		return true;
	}

  private:
	using EKind = CRegex::EKind;

	int32_t Fail(const char* szError)
	{
		if (m_szError == nullptr)
			m_szError = szError;
		return -1;
	}

	char Peek() const
	{
		return m_p != m_pEnd ? *m_p : '\0';
	}

	int32_t NewNode(EKind Kind)
	{
		m_Regex.m_Nodes.push_back({Kind});
		return static_cast<int32_t>(m_Regex.m_Nodes.size() - 1);
	}

	CRegex::SNode& Node(int32_t i)
	{
		return m_Regex.m_Nodes[static_cast<size_t>(i)];
	}

	// A '^' only at the start of a branch is the line begin; a branch may be empty before '|'.
	int32_t ParseList(int iDepth)
	{
		if (iDepth > MAX_NESTING)
			return Fail("expression nested too deeply");
		int32_t iFirst = -1;
		if (Peek() == '^' && m_p != m_pEnd)
		{
			++m_p;
			iFirst = NewNode(EKind::LineBegin);
		}
		if (Peek() != '|')
		{
			int32_t iSequence = ParseSequence(iDepth);
			if (m_szError != nullptr)
				return -1;
			if (iFirst == -1)
				iFirst = iSequence;
			else
				Node(iFirst).m_iNext = iSequence;
		}
		if (Peek() != '|' || m_p == m_pEnd)
			return iFirst;
		++m_p;
		int32_t iAlternation = NewNode(EKind::Alternation);
		int32_t iRight = ParseList(iDepth + 1);
		Node(iAlternation).m_iLeft = iFirst;
		Node(iAlternation).m_iRight = iRight;
		return iAlternation;
	}

	// Elements up to '|', ')', the end, or a second quantifier ("a**" leaves the '*' unparsed).
	int32_t ParseSequence(int iDepth)
	{
		int32_t iFirst = -1, iLast = -1;
		do
		{
			int32_t iElement = ParseElement(iDepth);
			if (m_szError != nullptr)
				return -1;
			if (iLast == -1)
				iFirst = iElement;
			else
				Node(iLast).m_iNext = iElement;
			iLast = iElement;
		} while (m_p != m_pEnd && *m_p != '|' && *m_p != ')' && *m_p != '*' && *m_p != '+');
		return iFirst;
	}

	int32_t ParseElement(int iDepth)
	{
		if (m_p == m_pEnd)
			return Fail("letter expected");
		int32_t iAtom = -1;
		char c = *m_p++;
		switch (c)
		{
		case '(': {
			int iGroup = -1;
			if (Peek() == '?')
			{
				++m_p;
				if (Peek() != ':')
					return Fail("expected paren");
				++m_p;
			}
			else
				iGroup = static_cast<int>(m_Regex.m_nGroups++);
			int32_t iBody = ParseList(iDepth + 1);
			if (m_szError != nullptr)
				return -1;
			if (Peek() != ')' || m_p == m_pEnd)
				return Fail("expected paren");
			++m_p;
			iAtom = NewNode(EKind::Group);
			Node(iAtom).m_iLeft = iBody;
			Node(iAtom).m_iIndex = iGroup;
			break;
		}
		case '[':
			iAtom = ParseClass();
			break;
		case '$':
			iAtom = NewNode(EKind::LineEnd);
			break;
		case '.':
			iAtom = NewNode(EKind::Any);
			break;
		case '\\': {
			char cEscaped = m_p != m_pEnd ? *m_p++ : '\0';
			if (cEscaped == 'm')
			{
				if (m_pEnd - m_p < 2)
					return Fail("balanced chars expected");
				if (m_p[0] == m_p[1])
					return Fail("open/close char can't be the same");
				iAtom = NewNode(EKind::Balanced);
				Node(iAtom).m_Char = static_cast<unsigned char>(m_p[0]);
				Node(iAtom).m_iIndex = static_cast<unsigned char>(m_p[1]);
				m_p += 2;
			}
			else if (cEscaped == 'b')
				iAtom = NewNode(EKind::WordBoundary);
			else if (cEscaped == 'B')
				iAtom = NewNode(EKind::NotWordBoundary);
			else if (IsPredefinedClass(cEscaped))
			{
				std::vector<bool> Set(256, false);
				AddPredefined(Set, cEscaped);
				iAtom = ClassNode(std::move(Set));
			}
			else
				iAtom = CharNode(EscapedChar(cEscaped));
			break;
		}
		default:
			if (!IsPrintable(c))
				return Fail("letter expected");
			iAtom = CharNode(static_cast<unsigned char>(c));
			break;
		}
		if (m_szError != nullptr)
			return -1;
		return ParseQuantifier(iAtom);
	}

	bool ParseNumber(uint16_t& uValue)
	{
		if (!IsDigit(Peek()))
			return Fail("number expected"), false;
		uint32_t uNumber = 0;
		for (int nDigits = 0; IsDigit(Peek()); ++m_p)
		{
			if (++nDigits > 9)
				return Fail("overflow in numeric constant"), false;
			uNumber = uNumber * 10 + static_cast<uint32_t>(*m_p - '0');
		}
		// Bounds are kept in 16 bits, 0xFFFF meaning "no upper bound", as scripts have seen them.
		uValue = static_cast<uint16_t>(uNumber);
		return true;
	}

	int32_t ParseQuantifier(int32_t iAtom)
	{
		uint16_t uMin = 0, uMax = 0;
		switch (Peek())
		{
		case '*':
			uMin = 0, uMax = UNBOUNDED;
			break;
		case '+':
			uMin = 1, uMax = UNBOUNDED;
			break;
		case '?':
			uMin = 0, uMax = 1;
			break;
		case '{':
			++m_p;
			if (!ParseNumber(uMin))
				return -1;
			if (Peek() == ',')
			{
				++m_p;
				uMax = UNBOUNDED;
				if (IsDigit(Peek()) && !ParseNumber(uMax))
					return -1;
				if (Peek() != '}')
					return Fail("expected paren");
			}
			else if (Peek() == '}')
				uMax = uMin;
			else
				return Fail(", or } expected");
			break;
		default:
			return iAtom;
		}
		++m_p;
		int32_t iRepeat = NewNode(EKind::Repeat);
		Node(iRepeat).m_iLeft = iAtom;
		Node(iRepeat).m_uMin = uMin;
		Node(iRepeat).m_uMax = uMax;
		return iRepeat;
	}

	int32_t CharNode(unsigned char c)
	{
		int32_t iNode = NewNode(EKind::Char);
		Node(iNode).m_Char = c;
		return iNode;
	}

	int32_t ClassNode(std::vector<bool> Set)
	{
		int32_t iNode = NewNode(EKind::Class);
		Node(iNode).m_iIndex = static_cast<int32_t>(m_Regex.m_Classes.size());
		m_Regex.m_Classes.push_back(std::move(Set));
		return iNode;
	}

	static void AddPredefined(std::vector<bool>& Set, char cClass)
	{
		bool bKnown = false;
		for (int c = 0; c < 256; ++c)
			if (InPredefinedClass(cClass, static_cast<unsigned char>(c), bKnown))
				Set[c] = true;
	}

	// One end of a range: false (with the error set) at the pattern's end or on a class escape.
	bool ParseRangeEnd(unsigned char& c)
	{
		if (m_p == m_pEnd || *m_p == ']')
			return Fail("invalid range"), false;
		c = static_cast<unsigned char>(*m_p++);
		if (c != '\\')
			return true;
		char cEscaped = m_p != m_pEnd ? *m_p++ : '\0';
		if (IsPredefinedClass(cEscaped))
			return Fail("invalid range"), false;
		c = EscapedChar(cEscaped);
		return true;
	}

	// A ']' right after '[' or '[^' does not stand for itself: "[]" is an empty class.
	int32_t ParseClass()
	{
		std::vector<bool> Set(256, false);
		bool bNegate = Peek() == '^' && m_p != m_pEnd;
		if (bNegate)
			++m_p;
		if (Peek() == ']' && m_p != m_pEnd)
			return Fail("empty class");
		while (Peek() != ']' || m_p == m_pEnd)
		{
			if (m_p == m_pEnd)
				return Fail("letter expected");
			if (!IsPrintable(*m_p))
				return Fail("letter expected");
			unsigned char cLow = static_cast<unsigned char>(*m_p++);
			if (cLow == '\\')
			{
				char cEscaped = m_p != m_pEnd ? *m_p++ : '\0';
				if (IsPredefinedClass(cEscaped))
				{
					if (Peek() == '-')
						return Fail("invalid range");
					AddPredefined(Set, cEscaped);
					continue;
				}
				cLow = EscapedChar(cEscaped);
			}
			unsigned char cHigh = cLow;
			if (Peek() == '-' && m_p != m_pEnd)
			{
				++m_p;
				if (!ParseRangeEnd(cHigh))
					return -1;
				// Ends compare as signed characters: a range up to a byte above 0x7F is reversed.
				if (static_cast<signed char>(cHigh) < static_cast<signed char>(cLow))
					return Fail("invalid range");
			}
			for (int c = cLow; c <= cHigh; ++c)
				Set[c] = true;
		}
		++m_p;
		if (bNegate)
			Set.flip();
		return ClassNode(std::move(Set));
	}

	CRegex& m_Regex;
	const char* m_p;
	const char* m_pEnd;
	const char* m_szError = nullptr;
};

bool CRegex::Compile(const char* szPattern, size_t nLength, std::string& strError)
{
	CRegexCompiler Compiler(*this, szPattern, nLength);
	if (!Compiler.Compile(strError))
		return false;
	m_Captures.assign(m_nGroups * 2, 0);
	return true;
}

// Word boundaries are judged by white space, not word characters, as scripts have seen them.
bool CRegex::AtWordBoundary(const char* p) const
{
	auto At = [this](const char* q) { return q < m_pEnd ? static_cast<unsigned char>(*q) : '\0'; };
	unsigned char c = At(p), cNext = p < m_pEnd ? At(p + 1) : '\0';
	return (p == m_pBegin && !IsSpace(c)) || (p == m_pEnd && !IsSpace(static_cast<unsigned char>(p[-1]))) ||
	       (!IsSpace(c) && IsSpace(cNext)) || (IsSpace(c) && !IsSpace(cNext));
}

const char* CRegex::MatchChain(int32_t iNode, const char* p, int32_t iFollow)
{
	while (iNode != -1 && p != nullptr)
	{
		int32_t iNext = m_Nodes[static_cast<size_t>(iNode)].m_iNext;
		p = MatchNode(iNode, p, iNext != -1 ? iNext : iFollow);
		iNode = iNext;
	}
	return p;
}

// Repeats as often as it can, but stops at the first count (at least the minimum) after which the
// element that follows matches; nothing is given back afterwards. A following repeat that may match
// nothing does not stop it. The loop ends at the text's end or at 0xFFFF passes.
const char* CRegex::MatchRepeat(const SNode& Node, const char* p, int32_t iFollow)
{
	int32_t iStop = iFollow;
	if (iStop != -1 && m_Nodes[static_cast<size_t>(iStop)].m_Kind == EKind::Repeat &&
	    m_Nodes[static_cast<size_t>(iStop)].m_uMin == 0)
		iStop = -1;
	unsigned nCount = 0;
	const char* pGood = p;
	while (nCount < Node.m_uMax)
	{
		p = MatchNode(Node.m_iLeft, p, iFollow);
		if (p == nullptr)
			break;
		++nCount;
		pGood = p;
		if (iStop != -1 && nCount >= Node.m_uMin &&
		    MatchNode(iStop, p, m_Nodes[static_cast<size_t>(iStop)].m_iNext) != nullptr)
			break;
		if (p >= m_pEnd)
			break;
	}
	return nCount >= Node.m_uMin ? pGood : nullptr;
}

const char* CRegex::MatchNode(int32_t iNode, const char* p, int32_t iFollow)
{
	if (++m_nSteps > MAX_STEPS || m_nDepth >= MAX_MATCH_DEPTH)
	{
		m_nSteps = MAX_STEPS + 1;
		return nullptr;
	}
	const SNode& Node = m_Nodes[static_cast<size_t>(iNode)];
	switch (Node.m_Kind)
	{
	case EKind::Char:
		return p < m_pEnd && static_cast<unsigned char>(*p) == Node.m_Char ? p + 1 : nullptr;
	case EKind::Any:
		return p < m_pEnd ? p + 1 : nullptr;
	case EKind::Class:
		return p < m_pEnd && m_Classes[static_cast<size_t>(Node.m_iIndex)][static_cast<unsigned char>(*p)] ? p + 1
		                                                                                                   : nullptr;
	case EKind::LineBegin:
		return p == m_pBegin ? p : nullptr;
	case EKind::LineEnd:
		return p == m_pEnd ? p : nullptr;
	case EKind::WordBoundary:
		return AtWordBoundary(p) ? p : nullptr;
	case EKind::NotWordBoundary:
		return AtWordBoundary(p) ? nullptr : p;
	case EKind::Balanced: {
		if (p >= m_pEnd || static_cast<unsigned char>(*p) != Node.m_Char)
			return nullptr;
		// each char looked at counts against the budget, as a search may scan the rest of the text
		// from every start
		int64_t iOpen = 0;
		for (; p < m_pEnd && ++m_nSteps <= MAX_STEPS; ++p)
		{
			unsigned char c = static_cast<unsigned char>(*p);
			if (c == Node.m_Char)
				++iOpen;
			else if (static_cast<int32_t>(c) == Node.m_iIndex && --iOpen == 0)
				return p + 1;
		}
		return nullptr;
	}
	default:
		break;
	}
	++m_nDepth;
	const char* pResult = nullptr;
	if (Node.m_Kind == EKind::Repeat)
		pResult = MatchRepeat(Node, p, iFollow);
	else if (Node.m_Kind == EKind::Alternation)
	{
		// A branch that matches is kept even if what follows then fails; an empty first branch never matches.
		if (Node.m_iLeft != -1)
		{
			pResult = MatchChain(Node.m_iLeft, p, iFollow);
			if (pResult == nullptr)
				pResult = MatchChain(Node.m_iRight, p, iFollow);
		}
	}
	else // Group
	{
		// Captures are numbered in the order they are met: a group records only while the running
		// count is at its number (so a repeated group keeps its first pass, and a group met again
		// in a look-ahead or a failed branch can shift the later ones), as scripts have seen it.
		bool bCapture = Node.m_iIndex >= 0 && Node.m_iIndex == m_iNextCapture;
		size_t nSlot = static_cast<size_t>(Node.m_iIndex) * 2;
		if (bCapture)
			++m_iNextCapture;
		int iAfter = m_iNextCapture;
		pResult = MatchChain(Node.m_iLeft, p, iFollow);
		if (pResult != nullptr)
			m_iNextCapture = iAfter;
		if (bCapture)
		{
			m_Captures[nSlot] = pResult != nullptr ? p - m_pText : 0;
			m_Captures[nSlot + 1] = pResult != nullptr ? pResult - m_pText : 0;
		}
	}
	--m_nDepth;
	return pResult;
}

void CRegex::Reset(const char* pText, const char* pBegin, const char* pEnd)
{
	m_pText = pText, m_pBegin = pBegin, m_pEnd = pEnd;
	m_nSteps = 0, m_nDepth = 0;
	std::fill(m_Captures.begin(), m_Captures.end(), 0);
}

// Tries each start before the end; an empty text (or a start at the end) has none.
bool CRegex::Search(const char* pBegin, const char* pEnd, const char* pStart)
{
	Reset(pBegin, pStart, pEnd);
	for (const char* p = pStart; p < pEnd && !TooComplex(); ++p)
	{
		m_iNextCapture = 1;
		const char* pMatchEnd = MatchChain(m_iRoot, p, -1);
		if (pMatchEnd != nullptr)
		{
			m_Captures[0] = p - pBegin, m_Captures[1] = pMatchEnd - pBegin;
			return true;
		}
	}
	return false;
}

bool CRegex::Match(const char* pBegin, const char* pEnd)
{
	Reset(pBegin, pBegin, pEnd);
	m_iNextCapture = 1;
	const char* pMatchEnd = MatchChain(m_iRoot, pBegin, -1);
	if (pMatchEnd != pEnd)
		return false;
	m_Captures[0] = 0, m_Captures[1] = pEnd - pBegin;
	return true;
}
} // namespace SqStd
