#pragma once

#include <Engine/Chunk.h>

namespace Talvex3D
{

class CArgumentMap;
class CArgumentString;

// An element of a document: the chunk's name is the element's name, and it carries a text
// value and a map of attributes. Documents in HBF and in XML both load into a tree of these.
//
//   Strong<Stream> pFile = ...;                       // any stream, at the document's start
//   CElementChunk* pRoot = CElementChunk::Load(pFile); // null on failure; the caller owns it
//   for (CChunk* pChild : pRoot->GetChildren()) ...    // children in document order
//   CElementChunk* pScript = pRoot->FindElement("script");
//   const char* szSource = pScript->Attribute("src");  // null when absent or not a string
//   pRoot->WriteXML(pOut);                              // the tree as an XML document
//   delete pRoot;
class CElementChunk : public CChunk
{
  public:
	// XML elements with more attributes are refused: the parser checks each against all before
	// it, and real elements have a handful.
	static constexpr unsigned int MaxAttributes = 256;

	CElementChunk();
	~CElementChunk() override;

	// Loads an HBF or XML document from the stream's position and returns its root element
	// (owned by the caller), or null. HBF is recognised by its header; anything else is parsed
	// as XML text (with byte-order mark detection). An XML document without an element raises
	// the assertion "pRootElement"; a malformed one stores its parse error as the last error.
	static CElementChunk* Load(Stream* pStream);

	// Element data: the text value as a string, then the attribute map, in the serialised form
	// of values.
	bool ReadData(Stream* pStream) override;
	bool WriteData(Stream* pStream) override;

	// The tree from this element down as an XML document. Only element children are written.
	// False (with the last error set) when a name cannot be an XML name, an attribute value has no
	// text form, or the stream refuses the bytes.
	bool WriteXML(Stream* pStream) const;

	// The text value; "" when none is set.
	const char* GetValue(size_t* pLength = nullptr) const;
	void SetValue(const char* szText);
	void SetValue(const char* pText, size_t iLength);

	// The attribute's text when it is held as a string value; null otherwise.
	const char* Attribute(const char* szName, size_t* pLength = nullptr) const;
	// Sets the attribute to a string value.
	void SetAttribute(const char* szName, const char* szValue);
	CArgumentMap* GetAttributes() const
	{
		return m_pAttributes;
	}

	// The first element child at or after iStart whose name equals szName without regard to case.
	CElementChunk* FindElement(const char* szName, size_t iStart = 0) const;

  private:
	static CElementChunk* LoadHBF(Stream* pStream, bool bCompressed, uint32_t iVersion);
	static CElementChunk* LoadXML(Stream* pStream);

	CArgumentString* m_pValue;
	CArgumentMap* m_pAttributes;
};

} // namespace Talvex3D
