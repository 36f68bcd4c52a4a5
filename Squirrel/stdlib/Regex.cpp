#include "Regex.h"

#include <memory>

namespace SqStd
{
// Bounds that keep compiling any pattern cheap: nesting (parser recursion), counted repeats and
// the size of the program they expand to.
constexpr int MAX_NESTING = 200;
constexpr int MAX_REPEAT = 1000;
constexpr size_t MAX_PROGRAM = 100000;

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
	default:
		return static_cast<unsigned char>(c);
	}
}

struct SNode
{
	enum class EKind
	{
		Empty,
		Char,
		Any,
		Class,
		LineBegin,
		LineEnd,
		WordBoundary,
		NotWordBoundary,
		Group,
		Concat,
		Alternation,
		Repeat,
	} m_Kind;
	unsigned char m_Char = 0;
	int m_iIndex = -1;          // class index, or capture group (-1 = not capturing)
	int m_iMin = 0, m_iMax = 0; // repeat bounds, max -1 = unbounded
	std::vector<std::unique_ptr<SNode>> m_Children;

	explicit SNode(EKind Kind) : m_Kind(Kind)
	{
	}
};

class CRegexCompiler
{
  public:
	CRegexCompiler(CRegex& Regex, const char* szPattern, size_t nLength)
	    : m_Regex(Regex), m_p(szPattern), m_pEnd(szPattern + nLength)
	{
	}

	bool Compile(std::string& strError)
	{
		m_Regex.m_Program.clear();
		m_Regex.m_Classes.clear();
		m_Regex.m_nGroups = 1;
		std::unique_ptr<SNode> pRoot = ParseAlternation(0);
		if (pRoot != nullptr && m_p != m_pEnd)
			Fail("unexpected ')'");
		if (m_szError == nullptr)
		{
			Emit(CRegex::EOp::Save, 0);
			EmitNode(*pRoot);
			Emit(CRegex::EOp::Save, 1);
			Emit(CRegex::EOp::Match);
		}
		if (m_szError != nullptr)
		{
			strError = m_szError;
			return false;
		}
		return true;
	}

  private:
	using EKind = SNode::EKind;

	std::unique_ptr<SNode> Fail(const char* szError)
	{
		if (m_szError == nullptr)
			m_szError = szError;
		return nullptr;
	}

	std::unique_ptr<SNode> ParseAlternation(int iDepth)
	{
		if (iDepth > MAX_NESTING)
			return Fail("expression nested too deeply");
		std::unique_ptr<SNode> pFirst = ParseConcatenation(iDepth);
		if (pFirst == nullptr || m_p == m_pEnd || *m_p != '|')
			return pFirst;
		auto pAlternation = std::make_unique<SNode>(EKind::Alternation);
		pAlternation->m_Children.push_back(std::move(pFirst));
		while (m_p != m_pEnd && *m_p == '|')
		{
			++m_p;
			std::unique_ptr<SNode> pNext = ParseConcatenation(iDepth);
			if (pNext == nullptr)
				return nullptr;
			pAlternation->m_Children.push_back(std::move(pNext));
		}
		return pAlternation;
	}

	std::unique_ptr<SNode> ParseConcatenation(int iDepth)
	{
		auto pConcat = std::make_unique<SNode>(EKind::Concat);
		while (m_p != m_pEnd && *m_p != '|' && *m_p != ')')
		{
			std::unique_ptr<SNode> pAtom = ParseAtom(iDepth);
			if (pAtom == nullptr)
				return nullptr;
			while (m_p != m_pEnd && (*m_p == '*' || *m_p == '+' || *m_p == '?' || *m_p == '{'))
			{
				pAtom = ParseQuantifier(std::move(pAtom));
				if (pAtom == nullptr)
					return nullptr;
			}
			pConcat->m_Children.push_back(std::move(pAtom));
		}
		return pConcat;
	}

	bool ParseCount(int& iCount)
	{
		if (m_p == m_pEnd || *m_p < '0' || *m_p > '9')
			return false;
		iCount = 0;
		while (m_p != m_pEnd && *m_p >= '0' && *m_p <= '9')
		{
			iCount = iCount * 10 + (*m_p++ - '0');
			if (iCount > MAX_REPEAT)
				return false;
		}
		return true;
	}

	std::unique_ptr<SNode> ParseQuantifier(std::unique_ptr<SNode> pAtom)
	{
		auto pRepeat = std::make_unique<SNode>(EKind::Repeat);
		switch (*m_p++)
		{
		case '*':
			pRepeat->m_iMin = 0, pRepeat->m_iMax = -1;
			break;
		case '+':
			pRepeat->m_iMin = 1, pRepeat->m_iMax = -1;
			break;
		case '?':
			pRepeat->m_iMin = 0, pRepeat->m_iMax = 1;
			break;
		default: // '{'
			if (!ParseCount(pRepeat->m_iMin))
				return Fail("invalid repeat count");
			pRepeat->m_iMax = pRepeat->m_iMin;
			if (m_p != m_pEnd && *m_p == ',')
			{
				++m_p;
				pRepeat->m_iMax = -1;
				if (m_p != m_pEnd && *m_p != '}' && !ParseCount(pRepeat->m_iMax))
					return Fail("invalid repeat count");
			}
			if (m_p == m_pEnd || *m_p != '}')
				return Fail("expected '}'");
			++m_p;
			if (pRepeat->m_iMax != -1 && pRepeat->m_iMax < pRepeat->m_iMin)
				return Fail("invalid repeat count");
			break;
		}
		pRepeat->m_Children.push_back(std::move(pAtom));
		return pRepeat;
	}

	std::unique_ptr<SNode> ParseAtom(int iDepth)
	{
		char c = *m_p++;
		switch (c)
		{
		case '(': {
			auto pGroup = std::make_unique<SNode>(EKind::Group);
			if (m_pEnd - m_p >= 2 && m_p[0] == '?' && m_p[1] == ':')
				m_p += 2;
			else
				pGroup->m_iIndex = static_cast<int>(m_Regex.m_nGroups++);
			std::unique_ptr<SNode> pChild = ParseAlternation(iDepth + 1);
			if (pChild == nullptr)
				return nullptr;
			if (m_p == m_pEnd || *m_p != ')')
				return Fail("expected ')'");
			++m_p;
			pGroup->m_Children.push_back(std::move(pChild));
			return pGroup;
		}
		case '[':
			return ParseClass();
		case '.':
			return std::make_unique<SNode>(EKind::Any);
		case '^':
			return std::make_unique<SNode>(EKind::LineBegin);
		case '$':
			return std::make_unique<SNode>(EKind::LineEnd);
		case '*':
		case '+':
		case '?':
		case '{':
			return Fail("nothing to repeat");
		case '\\': {
			if (m_p == m_pEnd)
				return Fail("trailing '\\'");
			char cEscaped = *m_p++;
			if (cEscaped == 'b')
				return std::make_unique<SNode>(EKind::WordBoundary);
			if (cEscaped == 'B')
				return std::make_unique<SNode>(EKind::NotWordBoundary);
			if (IsPredefinedClass(cEscaped))
			{
				std::vector<bool> Set(256, false);
				AddPredefined(Set, cEscaped);
				return ClassNode(std::move(Set));
			}
			return CharNode(EscapedChar(cEscaped));
		}
		default:
			return CharNode(static_cast<unsigned char>(c));
		}
	}

	static std::unique_ptr<SNode> CharNode(unsigned char c)
	{
		auto pNode = std::make_unique<SNode>(EKind::Char);
		pNode->m_Char = c;
		return pNode;
	}

	std::unique_ptr<SNode> ClassNode(std::vector<bool> Set)
	{
		auto pNode = std::make_unique<SNode>(EKind::Class);
		pNode->m_iIndex = static_cast<int>(m_Regex.m_Classes.size());
		m_Regex.m_Classes.push_back(std::move(Set));
		return pNode;
	}

	static void AddPredefined(std::vector<bool>& Set, char cClass)
	{
		bool bKnown = false;
		for (int c = 0; c < 256; ++c)
			if (InPredefinedClass(cClass, static_cast<unsigned char>(c), bKnown))
				Set[c] = true;
	}

	std::unique_ptr<SNode> ParseClass()
	{
		std::vector<bool> Set(256, false);
		bool bNegate = m_p != m_pEnd && *m_p == '^';
		if (bNegate)
			++m_p;
		bool bFirst = true;
		while (true)
		{
			if (m_p == m_pEnd)
				return Fail("expected ']'");
			if (*m_p == ']' && !bFirst)
			{
				++m_p;
				break;
			}
			bFirst = false;
			unsigned char cLow = static_cast<unsigned char>(*m_p++);
			if (cLow == '\\')
			{
				if (m_p == m_pEnd)
					return Fail("trailing '\\'");
				char cEscaped = *m_p++;
				if (IsPredefinedClass(cEscaped))
				{
					AddPredefined(Set, cEscaped);
					continue;
				}
				cLow = EscapedChar(cEscaped);
			}
			unsigned char cHigh = cLow;
			if (m_pEnd - m_p >= 2 && *m_p == '-' && m_p[1] != ']')
			{
				++m_p;
				cHigh = static_cast<unsigned char>(*m_p++);
				if (cHigh == '\\')
				{
					if (m_p == m_pEnd)
						return Fail("trailing '\\'");
					cHigh = EscapedChar(*m_p++);
				}
				if (cHigh < cLow)
					return Fail("invalid range");
			}
			for (int c = cLow; c <= cHigh; ++c)
				Set[c] = true;
		}
		if (bNegate)
			Set.flip();
		return ClassNode(std::move(Set));
	}

	int32_t Emit(CRegex::EOp Op, int32_t iX = 0, int32_t iY = 0, unsigned char c = 0)
	{
		if (m_Regex.m_Program.size() >= MAX_PROGRAM)
		{
			Fail("expression too big");
			return 0;
		}
		m_Regex.m_Program.push_back({Op, c, iX, iY});
		return static_cast<int32_t>(m_Regex.m_Program.size() - 1);
	}

	int32_t Here() const
	{
		return static_cast<int32_t>(m_Regex.m_Program.size());
	}

	void Patch(int32_t iAt, int32_t iX, int32_t iY)
	{
		if (m_szError == nullptr)
			m_Regex.m_Program[iAt].m_iX = iX, m_Regex.m_Program[iAt].m_iY = iY;
	}

	void EmitNode(const SNode& Node)
	{
		if (m_szError != nullptr)
			return;
		switch (Node.m_Kind)
		{
		case EKind::Empty:
			break;
		case EKind::Char:
			Emit(CRegex::EOp::Char, 0, 0, Node.m_Char);
			break;
		case EKind::Any:
			Emit(CRegex::EOp::Any);
			break;
		case EKind::Class:
			Emit(CRegex::EOp::Class, Node.m_iIndex);
			break;
		case EKind::LineBegin:
			Emit(CRegex::EOp::LineBegin);
			break;
		case EKind::LineEnd:
			Emit(CRegex::EOp::LineEnd);
			break;
		case EKind::WordBoundary:
			Emit(CRegex::EOp::WordBoundary);
			break;
		case EKind::NotWordBoundary:
			Emit(CRegex::EOp::NotWordBoundary);
			break;
		case EKind::Group:
			if (Node.m_iIndex >= 0)
				Emit(CRegex::EOp::Save, Node.m_iIndex * 2);
			EmitNode(*Node.m_Children[0]);
			if (Node.m_iIndex >= 0)
				Emit(CRegex::EOp::Save, Node.m_iIndex * 2 + 1);
			break;
		case EKind::Concat:
			for (const auto& pChild : Node.m_Children)
				EmitNode(*pChild);
			break;
		case EKind::Alternation: {
			std::vector<int32_t> Jumps;
			for (size_t i = 0; i + 1 < Node.m_Children.size(); ++i)
			{
				int32_t iSplit = Emit(CRegex::EOp::Split);
				EmitNode(*Node.m_Children[i]);
				Jumps.push_back(Emit(CRegex::EOp::Jump));
				Patch(iSplit, iSplit + 1, Here());
			}
			EmitNode(*Node.m_Children.back());
			for (int32_t iJump : Jumps)
				Patch(iJump, Here(), 0);
			break;
		}
		case EKind::Repeat: {
			const SNode& Child = *Node.m_Children[0];
			for (int i = 0; i < Node.m_iMin && m_szError == nullptr; ++i)
				EmitNode(Child);
			if (Node.m_iMax == -1)
			{
				int32_t iSplit = Emit(CRegex::EOp::Split);
				EmitNode(Child);
				Emit(CRegex::EOp::Jump, iSplit);
				Patch(iSplit, iSplit + 1, Here());
			}
			else
			{
				std::vector<int32_t> Splits;
				for (int i = Node.m_iMin; i < Node.m_iMax && m_szError == nullptr; ++i)
				{
					Splits.push_back(Emit(CRegex::EOp::Split));
					EmitNode(Child);
				}
				for (int32_t iSplit : Splits)
					Patch(iSplit, iSplit + 1, Here());
			}
			break;
		}
		}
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
	m_Captures.assign(m_nGroups * 2, -1);
	return true;
}

struct CRegex::SThreadList
{
	std::vector<int32_t> m_Sparse;
	std::vector<int32_t> m_Dense;
	std::vector<int64_t> m_Captures; // m_nCaptures per dense entry
	size_t m_nCount = 0;
	size_t m_nCaptures = 0;

	SThreadList(size_t nProgram, size_t nCaptures)
	    : m_Sparse(nProgram), m_Dense(nProgram), m_Captures(nProgram * nCaptures), m_nCaptures(nCaptures)
	{
	}
	bool Contains(int32_t iPc) const
	{
		size_t i = static_cast<size_t>(m_Sparse[iPc]);
		return i < m_nCount && m_Dense[i] == iPc;
	}
	size_t Insert(int32_t iPc)
	{
		m_Sparse[iPc] = static_cast<int32_t>(m_nCount);
		m_Dense[m_nCount] = iPc;
		return m_nCount++;
	}
	int64_t* CapturesOf(size_t i)
	{
		return m_Captures.data() + i * m_nCaptures;
	}
};

void CRegex::AddThread(SThreadList& List, int32_t iStartPc, const char* pAt, const char* pBegin, const char* pEnd,
                       std::vector<int64_t>& Captures)
{
	// Entries with a pc >= 0 are branches still to follow; negative ones restore capture slot
	// (-pc - 1) to the saved value once the branch that changed it is done.
	m_Stack.clear();
	m_Stack.push_back({iStartPc, 0});
	while (!m_Stack.empty())
	{
		auto [iPc, iValue] = m_Stack.back();
		m_Stack.pop_back();
		if (iPc < 0)
		{
			Captures[static_cast<size_t>(-iPc - 1)] = iValue;
			continue;
		}
		while (!List.Contains(iPc))
		{
			size_t iEntry = List.Insert(iPc);
			const SInstruction& Instruction = m_Program[static_cast<size_t>(iPc)];
			bool bFollow = true;
			switch (Instruction.m_Op)
			{
			case EOp::Jump:
				iPc = Instruction.m_iX;
				continue;
			case EOp::Split:
				m_Stack.push_back({Instruction.m_iY, 0});
				iPc = Instruction.m_iX;
				continue;
			case EOp::Save:
				m_Stack.push_back({-Instruction.m_iX - 1, Captures[static_cast<size_t>(Instruction.m_iX)]});
				Captures[static_cast<size_t>(Instruction.m_iX)] = pAt - pBegin;
				break;
			case EOp::LineBegin:
				bFollow = pAt == pBegin;
				break;
			case EOp::LineEnd:
				bFollow = pAt == pEnd;
				break;
			case EOp::WordBoundary:
			case EOp::NotWordBoundary: {
				bool bBefore = pAt > pBegin && IsWordChar(static_cast<unsigned char>(pAt[-1]));
				bool bAfter = pAt < pEnd && IsWordChar(static_cast<unsigned char>(*pAt));
				bFollow = (bBefore != bAfter) == (Instruction.m_Op == EOp::WordBoundary);
				break;
			}
			default: // consumes a character or matches: a thread to run at this position
				std::copy(Captures.begin(), Captures.end(), List.CapturesOf(iEntry));
				bFollow = false;
				break;
			}
			if (!bFollow)
				break;
			++iPc;
		}
	}
}

bool CRegex::Run(const char* pBegin, const char* pEnd, const char* pStart, bool bWhole)
{
	size_t nCaptures = m_nGroups * 2;
	SThreadList Current(m_Program.size(), nCaptures), Next(m_Program.size(), nCaptures);
	std::vector<int64_t> Scratch(nCaptures, -1);
	bool bMatched = false;
	for (const char* pAt = pStart;; ++pAt)
	{
		if (!bMatched && (!bWhole || pAt == pStart))
		{
			std::fill(Scratch.begin(), Scratch.end(), -1);
			AddThread(Current, 0, pAt, pBegin, pEnd, Scratch);
		}
		if (Current.m_nCount == 0 && (bMatched || bWhole))
			break;
		Next.m_nCount = 0;
		for (size_t i = 0; i < Current.m_nCount; ++i)
		{
			const SInstruction& Instruction = m_Program[static_cast<size_t>(Current.m_Dense[i])];
			bool bStep = false;
			switch (Instruction.m_Op)
			{
			case EOp::Char:
				bStep = pAt < pEnd && static_cast<unsigned char>(*pAt) == Instruction.m_Char;
				break;
			case EOp::Any:
				bStep = pAt < pEnd;
				break;
			case EOp::Class:
				bStep =
				    pAt < pEnd && m_Classes[static_cast<size_t>(Instruction.m_iX)][static_cast<unsigned char>(*pAt)];
				break;
			case EOp::Match:
				if (bWhole && pAt != pEnd)
					break;
				bMatched = true;
				std::copy(Current.CapturesOf(i), Current.CapturesOf(i) + nCaptures, m_Captures.begin());
				// Threads after this one have lower priority: drop them.
				i = Current.m_nCount;
				continue;
			default:
				break;
			}
			if (bStep)
			{
				int64_t* pCaptures = Current.CapturesOf(i);
				std::copy(pCaptures, pCaptures + nCaptures, Scratch.begin());
				AddThread(Next, Current.m_Dense[i] + 1, pAt + 1, pBegin, pEnd, Scratch);
			}
		}
		std::swap(Current, Next);
		if (pAt >= pEnd)
			break;
	}
	return bMatched;
}

bool CRegex::Search(const char* pBegin, const char* pEnd, const char* pStart)
{
	return Run(pBegin, pEnd, pStart, false);
}

bool CRegex::Match(const char* pBegin, const char* pEnd)
{
	return Run(pBegin, pEnd, pBegin, true);
}
} // namespace SqStd
