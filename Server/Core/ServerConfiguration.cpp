/*
 * Owns the parsed server.xml tree and answers typed lookups on it. Each getter finds the key's
 * element under the root, takes its text through TextOf, which treats empty text as missing, and
 * converts it or falls back to the default. Without a root, every lookup gives its default, null
 * or an empty list.
 */
#include <Server/Core/ServerConfiguration.h>

#include <Engine/Context.h>
#include <Engine/ElementChunk.h>
#include <Engine/Error.h>
#include <Engine/StandardStream.h>
#include <Engine/StringManager.h>
#include <Engine/TalvexReference.h>

#include <cstdlib>
#include <strings.h>

namespace Talvex3D
{

CServerConfiguration::CServerConfiguration() = default;

CServerConfiguration::~CServerConfiguration() = default;

bool CServerConfiguration::Read(Stream* pStream)
{
	// A failed load leaves the root null and drops any document read before.
	m_pRoot.reset(pStream != nullptr ? CElementChunk::Load(pStream) : nullptr);
	return m_pRoot != nullptr;
}

bool CServerConfiguration::ReadFile(const char* szPath)
{
	// A plain file in the working directory: the administrator's file, not one of the program's.
	Strong<Stream> pStream = Strong<Stream>::Adopt(CStandardStream::Open(szPath, "rb"));
	if (pStream == nullptr)
	{
		Context::LogError("I can't start because server.xml doesn't exist...");
		return false;
	}
	// The error text is emptied first, so a non-empty error after a failed parse comes from this
	// parse.
	SetError("%s", "");
	if (!Read(pStream))
	{
		Context::LogError("I can't start because server.xml failed to parse...");
		if (GetError()[0] != '\0')
			Context::LogError("%s", GetError());
		return false;
	}
	return true;
}

const CElementChunk* CServerConfiguration::GetElement(const char* szKey) const
{
	return m_pRoot != nullptr ? m_pRoot->FindElement(szKey) : nullptr;
}

// The key's text, or null when the element is missing or has no text.
static const char* TextOf(const CElementChunk* pElement)
{
	if (pElement == nullptr)
		return nullptr;
	const char* szText = pElement->GetValue();
	return szText[0] != '\0' ? szText : nullptr;
}

const char* CServerConfiguration::GetStringValue(const char* szKey, const char* szDefault) const
{
	const char* szText = TextOf(GetElement(szKey));
	return szText != nullptr ? szText : szDefault;
}

int32_t CServerConfiguration::GetInt32Value(const char* szKey, int32_t iDefault) const
{
	const char* szText = TextOf(GetElement(szKey));
	// strtol stops at the first non-digit and gives 0 when there are no digits. Example: "42abc"
	// gives 42, and "abc" gives 0.
	return szText != nullptr ? static_cast<int32_t>(strtol(szText, nullptr, 10)) : iDefault;
}

float CServerConfiguration::GetFloatValue(const char* szKey, float fDefault) const
{
	const char* szText = TextOf(GetElement(szKey));
	return szText != nullptr ? strtof(szText, nullptr) : fDefault;
}

bool CServerConfiguration::GetBoolValue(const char* szKey, bool bDefault) const
{
	// Starting at the default makes it the result whenever ToBoolean leaves the value untouched.
	bool bValue = bDefault;
	StringManager::ToBoolean(TextOf(GetElement(szKey)), &bValue);
	return bValue;
}

std::vector<const CElementChunk*> CServerConfiguration::GetEntries(const CElementChunk* pList, const char* szFirst)
{
	std::vector<const CElementChunk*> Entries;
	if (pList == nullptr)
		return Entries;
	const CElementChunk* pFirst = pList->FindElement(szFirst);
	if (pFirst == nullptr)
		return Entries;
	// Children before the first szFirst child are skipped, and from it on every element child is
	// kept. Example: element children a, b, c with szFirst "b" give b and c.
	bool bStarted = false;
	for (const CChunk* pChild : pList->GetChildren())
	{
		bStarted = bStarted || pChild == pFirst;
		if (bStarted && pChild->GetType() == CHUNK_ELEMENT)
			Entries.push_back(static_cast<const CElementChunk*>(pChild));
	}
	return Entries;
}

std::vector<const CElementChunk*> CServerConfiguration::GetElements(const char* szName) const
{
	std::vector<const CElementChunk*> Elements;
	if (m_pRoot == nullptr)
		return Elements;
	for (const CChunk* pChild : m_pRoot->GetChildren())
	{
		// The comparison ignores letter case, so "Resource" and "resource" both match.
		if (pChild->GetType() == CHUNK_ELEMENT && strcasecmp(pChild->GetName(), szName) == 0)
			Elements.push_back(static_cast<const CElementChunk*>(pChild));
	}
	return Elements;
}

const char* CServerConfiguration::GetAttribute(const CElementChunk* pElement, const char* szName)
{
	return pElement != nullptr ? pElement->Attribute(szName) : nullptr;
}

} // namespace Talvex3D
