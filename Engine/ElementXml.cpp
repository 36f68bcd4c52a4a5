// XML documents in and out of element chunks.
#include <Engine/ArgumentMap.h>
#include <Engine/Assert.h>
#include <Engine/ChunkTypes.h>
#include <Engine/ElementChunk.h>
#include <Engine/Error.h>
#include <Engine/TextReader.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <tinyxml.h>
#include <vector>

namespace Talvex3D
{

// Fills the chunk from the element: its name, the text of its first child when that is text,
// its attributes as string values and its child elements, in document order.
static bool Associate(CElementChunk* pChunk, const TiXmlElement* pElement)
{
	const std::string& strName = pElement->ValueStr();
	pChunk->SetName(strName.data(), strName.size());
	const TiXmlNode* pFirst = pElement->FirstChild();
	if (pFirst != nullptr && pFirst->ToText() != nullptr)
		pChunk->SetValue(pFirst->ValueStr().data(), pFirst->ValueStr().size());

	CArgumentMap* pAttributes = pChunk->GetAttributes();
	for (const TiXmlAttribute* pAttribute = pElement->FirstAttribute(); pAttribute != nullptr;
	     pAttribute = pAttribute->Next())
	{
		const std::string& strValue = pAttribute->ValueStr();
		pAttributes->Set(pAttribute->Name(), new CArgumentString(strValue.data(), strValue.size()));
	}

	for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild != nullptr;
	     pChild = pChild->NextSiblingElement())
	{
		CChunk* pNew = CChunkTypes::_Create(CHUNK_ELEMENT);
		CElementChunk* pChildChunk = dynamic_cast<CElementChunk*>(pNew);
		if (pChildChunk == nullptr)
		{
			delete pNew;
			return SetError("Element chunks cannot be created");
		}
		pChunk->AddChild(pChildChunk);
		if (!Associate(pChildChunk, pChild))
			return false;
	}
	return true;
}

// Skips to just past szEnd (or to the end of the text).
static size_t SkipPast(std::string_view Text, size_t iPosition, std::string_view End)
{
	size_t iFound = Text.find(End, iPosition);
	return iFound == std::string_view::npos ? Text.size() : iFound + End.size();
}

// The parser recurses once per level of elements, and slows down with the square of the depth;
// it also compares each attribute of an element with all before it (for doubles), which is
// the square of their number: one linear pass over the markup finds both first, and gives the
// verdict. It follows the parser's own reading of comments, character data, declarations
// and quoted attribute values; where the two could part, this pass counts more, never fewer.
enum eMarkup
{
	MARKUP_FINE,
	MARKUP_TOO_DEEP,
	MARKUP_TOO_MANY_ATTRIBUTES,
};

static eMarkup CheckMarkup(std::string_view Text, unsigned int iDepthLimit, unsigned int iAttributeLimit)
{
	unsigned int iDepth = 0;
	size_t i = 0;
	while ((i = Text.find('<', i)) != std::string_view::npos)
	{
		std::string_view Rest = Text.substr(i);
		if (Rest.starts_with("<!--"))
			i = SkipPast(Text, i + 4, "-->");
		else if (Rest.starts_with("<![CDATA["))
			i = SkipPast(Text, i + 9, "]]>");
		else if (Rest.starts_with("<!") || Rest.starts_with("<?"))
			i = SkipPast(Text, i + 2, ">");
		else if (Rest.starts_with("</"))
		{
			iDepth = iDepth > 0 ? iDepth - 1 : 0;
			i = SkipPast(Text, i + 2, ">");
		}
		else
		{
			// A start tag: to its '>', stepping over quoted attribute values; each '=' outside
			// them is an attribute.
			char cQuote = 0;
			unsigned int iAttributes = 0;
			size_t j = i + 1;
			for (; j < Text.size(); j++)
			{
				char c = Text[j];
				if (cQuote != 0)
					cQuote = c == cQuote ? 0 : cQuote;
				else if (c == '"' || c == '\'')
					cQuote = c;
				else if (c == '=' && ++iAttributes > iAttributeLimit)
					return MARKUP_TOO_MANY_ATTRIBUTES;
				else if (c == '>')
					break;
			}
			if (j >= Text.size())
				break;
			if (Text[j - 1] != '/' && ++iDepth > iDepthLimit)
				return MARKUP_TOO_DEEP;
			i = j + 1;
		}
	}
	return MARKUP_FINE;
}

CElementChunk* CElementChunk::LoadXML(Stream* pStream)
{
	CTextReader Reader(pStream);
	size_t iLength = 0;
	const char* szText = Reader.LoadText(iLength);
	// The parser steps over a UTF-8 lead byte and the bytes it announces without looking for the
	// end of the text: a lead byte at the end would take it past the terminator. These NULs keep
	// it inside the buffer and stop it there.
	std::string strText;
	if (szText != nullptr)
		strText.assign(szText, iLength);
	const eMarkup Markup = CheckMarkup(strText, MaxDepth, MaxAttributes);
	if (Markup == MARKUP_TOO_DEEP)
		SetError("XML error: elements nested deeper than %u levels", MaxDepth);
	else if (Markup == MARKUP_TOO_MANY_ATTRIBUTES)
		SetError("XML error: an element has more than %u attributes", MaxAttributes);
	if (Markup != MARKUP_FINE)
		return nullptr;
	strText.append(8, '\0');
	TiXmlDocument Document;
	Document.Parse(strText.c_str(), nullptr, TIXML_ENCODING_UTF8);

	const TiXmlElement* pRootElement = Document.RootElement();
	TALVEX_ASSERT(pRootElement);
	if (pRootElement == nullptr)
	{
		if (Document.Error())
			SetError("XML error: %s (line %d, column %d)", Document.ErrorDesc(), Document.ErrorRow(),
			         Document.ErrorCol());
		else
			SetError("XML error: the document holds no element");
		return nullptr;
	}
	// A document that breaks off or is malformed is refused rather than loaded in part.
	if (Document.Error())
	{
		SetError("XML error: %s (line %d, column %d)", Document.ErrorDesc(), Document.ErrorRow(), Document.ErrorCol());
		return nullptr;
	}

	CElementChunk* pRoot = new CElementChunk();
	if (!Associate(pRoot, pRootElement))
	{
		delete pRoot;
		return nullptr;
	}
	return pRoot;
}

namespace
{
// Builds the XML text of an element tree.
class CXmlOutput
{
  public:
	bool Element(const CElementChunk* pElement, int iDepth);
	const std::string& GetText() const
	{
		return m_strText;
	}

  private:
	void Indent(int iDepth)
	{
		m_strText.append(static_cast<size_t>(iDepth), '\t');
	}
	void Escaped(const char* pText, size_t iLength, bool bAttribute);
	void CharacterReference(uint8_t iByte);
	void Sequence(const uint8_t* pBytes, size_t iLength);

	std::string m_strText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
};

// The names the parser takes back: a letter, '_' or a non-ASCII byte, then also digits, '.', '-'
// and ':'.
bool IsXmlName(const std::string& strName)
{
	if (strName.empty())
		return false;
	for (size_t i = 0; i < strName.size(); i++)
	{
		unsigned char c = static_cast<unsigned char>(strName[i]);
		bool bLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
		bool bOther = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
		if (!bLetter && (i == 0 || !bOther))
			return false;
	}
	return true;
}

bool IsBlank(const char* pText, size_t iLength)
{
	for (size_t i = 0; i < iLength; i++)
		if (std::isspace(static_cast<unsigned char>(pText[i])) == 0)
			return false;
	return iLength != 0;
}

// The text form of an attribute value: strings as they are, numbers and booleans printed.
bool AttributeText(const CArgument* pValue, std::string& strText)
{
	char Buffer[64];
	switch (pValue->GetType())
	{
	case ARGUMENT_STRING: {
		size_t iLength = 0;
		const char* szText = static_cast<const CArgumentString*>(pValue)->GetString();
		iLength = szText != nullptr ? static_cast<const CArgumentString*>(pValue)->GetLength() : 0;
		strText.assign(szText != nullptr ? szText : "", iLength);
		return true;
	}
	case ARGUMENT_BOOLEAN:
		strText = static_cast<const CArgumentBoolean*>(pValue)->GetValue() ? "true" : "false";
		return true;
	case ARGUMENT_INTEGER:
	case ARGUMENT_LONGINTEGER: {
		int64_t iValue = 0;
		pValue->ToNumber(iValue);
		std::snprintf(Buffer, sizeof(Buffer), "%" PRId64, iValue);
		break;
	}
	case ARGUMENT_FLOAT:
	case ARGUMENT_DOUBLE: {
		double dValue = 0;
		pValue->ToNumber(dValue);
		std::snprintf(Buffer, sizeof(Buffer), pValue->GetType() == ARGUMENT_FLOAT ? "%.9g" : "%.17g", dValue);
		break;
	}
	default:
		return false;
	}
	strText = Buffer;
	return true;
}
} // namespace

void CXmlOutput::CharacterReference(uint8_t iByte)
{
	char Buffer[8];
	std::snprintf(Buffer, sizeof(Buffer), "&#x%X;", iByte);
	m_strText += Buffer;
}

// The length of the UTF-8 sequence at pText, as the parser groups bytes; 0 when the bytes there
// are not one whole sequence (the parser would swallow what follows a lone lead byte).
static size_t SequenceLength(const uint8_t* pText, size_t iAvailable)
{
	uint8_t c = pText[0];
	size_t iLength = c >= 0xC0 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
	if (iLength == 0 || iLength > iAvailable)
		return 0;
	for (size_t i = 1; i < iLength; i++)
		if ((pText[i] & 0xC0) != 0x80)
			return 0;
	return iLength;
}

// Writes the sequence, as a reference when it is one of the byte-order-mark-like characters
// that the parser skips as white space.
void CXmlOutput::Sequence(const uint8_t* pBytes, size_t iLength)
{
	if (iLength == 3 && pBytes[0] == 0xEF &&
	    ((pBytes[1] == 0xBB && pBytes[2] == 0xBF) || (pBytes[1] == 0xBF && pBytes[2] >= 0xBE)))
	{
		char Buffer[12];
		std::snprintf(Buffer, sizeof(Buffer), "&#x%X;",
		              (pBytes[0] & 0x0F) << 12 | (pBytes[1] & 0x3F) << 6 | (pBytes[2] & 0x3F));
		m_strText += Buffer;
		return;
	}
	m_strText.append(reinterpret_cast<const char*>(pBytes), iLength);
}

// Escapes markup, and writes as references the characters the parser would not give back as
// they are: control characters, and in text the white space it would trim or condense. A byte
// that is not part of a UTF-8 sequence is written as the character of that number.
void CXmlOutput::Escaped(const char* pText, size_t iLength, bool bAttribute)
{
	const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(pText);
	for (size_t i = 0; i < iLength; i++)
	{
		uint8_t c = pBytes[i];
		if (c >= 0x80)
		{
			size_t iSequence = SequenceLength(pBytes + i, iLength - i);
			if (iSequence == 0)
				CharacterReference(c);
			else
			{
				Sequence(pBytes + i, iSequence);
				i += iSequence - 1;
			}
			continue;
		}
		switch (c)
		{
		case '&':
			m_strText += "&amp;";
			break;
		case '<':
			m_strText += "&lt;";
			break;
		case '>':
			m_strText += "&gt;";
			break;
		case '"':
			m_strText += bAttribute ? "&quot;" : "\"";
			break;
		case ' ': {
			bool bSpaceBefore = i > 0 && pText[i - 1] == ' ';
			bool bLoose = i == 0 || i + 1 == iLength || bSpaceBefore;
			if (!bAttribute && bLoose)
				CharacterReference(c);
			else
				m_strText += ' ';
			break;
		}
		default:
			if (c < 0x20)
				CharacterReference(c);
			else
				m_strText += static_cast<char>(c);
			break;
		}
	}
}

bool CXmlOutput::Element(const CElementChunk* pElement, int iDepth)
{
	if (!IsXmlName(pElement->GetNameString()))
		return SetError("\"%s\" cannot be an XML element name", pElement->GetName());
	Indent(iDepth);
	m_strText += '<';
	m_strText += pElement->GetNameString();

	// Sorted by name, so that the same tree always gives the same text.
	std::vector<std::pair<const std::string*, const CArgument*>> Attributes;
	for (const auto& Entry : *pElement->GetAttributes())
		Attributes.emplace_back(&Entry.first, Entry.second);
	std::sort(Attributes.begin(), Attributes.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
	std::string strValue;
	for (const auto& [pName, pValue] : Attributes)
	{
		if (!IsXmlName(*pName))
			return SetError("\"%s\" cannot be an XML attribute name", pName->c_str());
		if (!AttributeText(pValue, strValue))
			return SetError("Attribute \"%s\" of type %s has no text form", pName->c_str(), pValue->GetTypeName());
		m_strText += ' ';
		m_strText += *pName;
		m_strText += "=\"";
		Escaped(strValue.data(), strValue.size(), true);
		m_strText += '"';
	}

	size_t iTextLength;
	const char* szText = pElement->GetValue(&iTextLength);
	bool bChildren = false;
	for (const CChunk* pChild : pElement->GetChildren())
		bChildren = bChildren || dynamic_cast<const CElementChunk*>(pChild) != nullptr;
	if (iTextLength == 0 && !bChildren)
	{
		m_strText += " />\n";
		return true;
	}
	m_strText += '>';
	if (IsBlank(szText, iTextLength))
	{
		// The parser drops text that is only white space, unless it comes as character data.
		m_strText += "<![CDATA[";
		m_strText.append(szText, iTextLength);
		m_strText += "]]>";
	}
	else
		Escaped(szText, iTextLength, false);
	if (bChildren)
	{
		m_strText += '\n';
		for (const CChunk* pChild : pElement->GetChildren())
		{
			const CElementChunk* pChildElement = dynamic_cast<const CElementChunk*>(pChild);
			if (pChildElement != nullptr && !Element(pChildElement, iDepth + 1))
				return false;
		}
		Indent(iDepth);
	}
	m_strText += "</";
	m_strText += pElement->GetNameString();
	m_strText += ">\n";
	return true;
}

bool CElementChunk::WriteXML(Stream* pStream) const
{
	if (pStream == nullptr)
		return false;
	CXmlOutput Output;
	if (!Output.Element(this, 0))
		return false;
	const std::string& strText = Output.GetText();
	if (pStream->Write(strText.data(), strText.size()) != strText.size())
		return SetError("The XML document could not be written");
	return true;
}

} // namespace Talvex3D
