#pragma once

#include <Engine/BaseObject.h>
#include <Engine/ScriptClassName.h>
#include <Engine/TalvexReference.h>

#include <vector>

namespace Talvex3D
{

class CElementChunk;
class Stream;
class CXmlInterface;

// Script class "XmlElement": one element of a document tree. The element owns its chunk while
// the chunk has no parent; while it is attached, the parent chunk owns it and the parent element
// holds this element in its cache. Whenever a parent lets a child element go (clear, or its own
// end), it first detaches the child's chunk, so an element that scripts still hold always keeps
// a valid chunk of its own.
class CXmlElement : public CBaseObject
{
  public:
	// Takes the chunk (null: a new empty one).
	CXmlElement(CXmlInterface* pInterface, CElementChunk* pChunk, CXmlElement* pParent);
	~CXmlElement() override;

	// Makes an element for each element child chunk, recursively; once, on a new element.
	void UpdateCache();
	// Removes every child chunk; the cached children go too, each keeping its own chunk.
	void Clear();

	CElementChunk* GetChunk() const
	{
		return m_pChunk;
	}
	CXmlElement* GetParent() const
	{
		return m_pParent.Get();
	}
	const std::vector<Strong<CXmlElement>>& GetChildren() const
	{
		return m_Children;
	}

  private:
	// Detaches each cached child (chunk and parent link) and drops the cache.
	void ReleaseChildren();

	CXmlInterface* m_pInterface;
	CElementChunk* m_pChunk;
	Weak<CXmlElement> m_pParent;
	std::vector<Strong<CXmlElement>> m_Children;
};

// Script class "XmlDocument": a loaded document, reached through its root element.
class CXmlDocument : public CBaseObject
{
  public:
	explicit CXmlDocument(CXmlInterface* pInterface);

	// Parses an XML or HBF document; the root is replaced only on success.
	bool Load(Stream* pStream);

	CXmlElement* GetRootElement() const
	{
		return m_pRootElement.Get();
	}

  private:
	CXmlInterface* m_pInterface;
	Strong<CXmlElement> m_pRootElement;
};

template <> inline constexpr const char* ScriptClassName<CXmlElement> = "XmlElement";
template <> inline constexpr const char* ScriptClassName<CXmlDocument> = "XmlDocument";

} // namespace Talvex3D
