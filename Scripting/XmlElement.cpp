/*
 * Mirrors a tree of element chunks as script elements. UpdateCache makes one child element per
 * element chunk child, recursively, each with a weak link back to its parent. ReleaseChildren
 * pulls the cached children's chunks out of this chunk, so each chunk then belongs to its own
 * element. A document keeps the root element, built only after a successful parse.
 */
#include <Scripting/XmlElement.h>
#include <Scripting/XmlInterface.h>

#include <Engine/ElementChunk.h>

#include <unordered_set>

namespace Talvex3D
{

CXmlElement::CXmlElement(CXmlInterface* pInterface, CElementChunk* pChunk, CXmlElement* pParent)
    : m_pInterface(pInterface), m_pChunk(pChunk != nullptr ? pChunk : new CElementChunk()), m_pParent(pParent)
{
	SetReflectedClass(pInterface->GetElementClass());
}

CXmlElement::~CXmlElement()
{
	// This comes first, so deleting this chunk cannot take chunks owned by child elements that
	// scripts still hold.
	ReleaseChildren();
	m_pChunk->Orphan();
	delete m_pChunk;
}

void CXmlElement::UpdateCache()
{
	for (CChunk* pChunk : m_pChunk->GetChildren())
	{
		auto* pChildChunk = dynamic_cast<CElementChunk*>(pChunk);
		if (pChildChunk == nullptr)
			continue;
		auto pChild = Strong<CXmlElement>::Adopt(new CXmlElement(m_pInterface, pChildChunk, this));
		pChild->UpdateCache();
		m_Children.push_back(std::move(pChild));
	}
}

void CXmlElement::Clear()
{
	ReleaseChildren();
	m_pChunk->DeleteChildren();
}

void CXmlElement::ReleaseChildren()
{
	if (m_Children.empty())
		return;
	// All chunks are taken out at once and the ones no cached child holds are put back: a
	// document of many children is released in linear time.
	std::unordered_set<const CChunk*> Held;
	Held.reserve(m_Children.size());
	for (Strong<CXmlElement>& pChild : m_Children)
	{
		Held.insert(pChild->m_pChunk);
		pChild->m_pParent = nullptr;
	}
	// Example: with children A, text T and C, where A and C are cached, all three are taken out
	// and only T goes back.
	for (CChunk* pChunk : m_pChunk->TakeChildren())
		if (!Held.contains(pChunk))
			m_pChunk->AddChild(pChunk);
	m_Children.clear();
}

CXmlDocument::CXmlDocument(CXmlInterface* pInterface) : m_pInterface(pInterface)
{
	SetReflectedClass(pInterface->GetDocumentClass());
}

bool CXmlDocument::Load(Stream* pStream)
{
	CElementChunk* pChunk = CElementChunk::Load(pStream);
	if (pChunk == nullptr)
		return false;
	auto pRoot = Strong<CXmlElement>::Adopt(new CXmlElement(m_pInterface, pChunk, nullptr));
	pRoot->UpdateCache();
	m_pRootElement = std::move(pRoot);
	return true;
}

} // namespace Talvex3D
