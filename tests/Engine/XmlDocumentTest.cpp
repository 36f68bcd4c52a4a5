/*
 * Tests loading XML into CElementChunk trees and writing them back with WriteXML. LoadText parses
 * a string through CByteStream. WriteXML, AttributesOf, ExpectSameTree and RoundTrip compare trees
 * by names, texts, attributes and element children, so a write followed by a load can be checked
 * for loss. QuietAsserts replaces the assert reporter for its lifetime and records the failed
 * expressions. The tests cover parsing, encodings, malformed or element-less input, limits on
 * nesting depth and attribute count that must be enforced in bounded time, and the exact text,
 * escaping and errors of the writer.
 */
#include "DocumentBytes.h"

#include <Engine/ArgumentMap.h>
#include <Engine/Assert.h>
#include <Engine/DataChunk.h>
#include <Engine/ElementChunk.h>
#include <Engine/Error.h>
#include <Engine/StandardStream.h>
#include <Engine/UnlimitedStream.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>

using namespace Talvex3D;
using namespace DocumentBytes;

namespace
{
using ElementPtr = std::unique_ptr<CElementChunk>;

ElementPtr LoadText(const std::string& strText)
{
	CByteStream Stream(strText);
	// The caller owns the returned root; a failed load gives null.
	return ElementPtr(CElementChunk::Load(Stream));
}

CElementChunk* Child(const CElementChunk* pElement, size_t iIndex)
{
	// Gives null when the child at that index is not an element.
	return dynamic_cast<CElementChunk*>(pElement->GetChild(iIndex));
}

std::string WriteXML(const CElementChunk* pElement)
{
	Strong<CUnlimitedStream> pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	EXPECT_TRUE(pElement->WriteXML(pOut)) << GetError();
	// Copies all bytes written, including the XML declaration.
	return std::string(reinterpret_cast<const char*>(pOut->GetBuffer()), pOut->GetLength());
}

std::map<std::string, std::string> AttributesOf(const CElementChunk* pElement)
{
	std::map<std::string, std::string> Attributes;
	for (const auto& [strKey, pValue] : *pElement->GetAttributes())
	{
		// Each value is read back through Attribute, so the comparison is between the texts the
		// element gives for its keys.
		const char* szText = pElement->Attribute(strKey.c_str());
		EXPECT_NE(szText, nullptr) << strKey;
		Attributes[strKey] = szText != nullptr ? szText : "";
	}
	return Attributes;
}

// Same names, texts, attributes and element children, recursively.
void ExpectSameTree(const CElementChunk* pA, const CElementChunk* pB)
{
	ASSERT_NE(pA, nullptr);
	ASSERT_NE(pB, nullptr);
	EXPECT_EQ(pA->GetNameString(), pB->GetNameString());
	size_t iLengthA, iLengthB;
	const char* szA = pA->GetValue(&iLengthA);
	const char* szB = pB->GetValue(&iLengthB);
	EXPECT_EQ(std::string(szA, iLengthA), std::string(szB, iLengthB)) << "in " << pA->GetName();
	EXPECT_EQ(AttributesOf(pA), AttributesOf(pB)) << "in " << pA->GetName();
	// ASSERT returns from this function on a count mismatch, so the loop never indexes past the
	// shorter child list.
	ASSERT_EQ(pA->GetChildCount(), pB->GetChildCount()) << "in " << pA->GetName();
	for (size_t i = 0; i < pA->GetChildCount(); i++)
		ExpectSameTree(Child(pA, i), Child(pB, i));
}

ElementPtr RoundTrip(const CElementChunk* pElement)
{
	return LoadText(WriteXML(pElement));
}

class QuietAsserts
{
  public:
	QuietAsserts()
	{
		// The previous reporter is kept for the destructor to restore, and s_Expressions is
		// cleared so each instance sees only its own asserts.
		m_pfnPrevious = SetAssertReporter(Record);
		s_Expressions.clear();
	}
	~QuietAsserts()
	{
		SetAssertReporter(m_pfnPrevious);
	}
	// Static, because Record is passed as a plain function pointer with no object to reach.
	static inline std::vector<std::string> s_Expressions;

  private:
	static void Record(const char* szExpression, const char*, const char*, int)
	{
		s_Expressions.push_back(szExpression);
	}
	AssertReporter m_pfnPrevious;
};
} // namespace

TEST(XmlDocument, BuildsTheElementTree)
{
	ElementPtr pRoot =
	    LoadText("<?xml version=\"1.0\"?>\n<!-- c --><meta a=\"1\" b='two' n=\"3.5\">\n  Some  text &amp; more\n"
	             "  <script src=\"s.lua\" type=\"server\"/><!-- between -->"
	             "<file src=\"x.png\"><inner>deep</inner></file>tail<empty></empty></meta>");
	ASSERT_NE(pRoot, nullptr);
	EXPECT_STREQ(pRoot->GetName(), "meta");
	// Surrounding whitespace is trimmed, the two spaces inside collapse to one, and &amp; is
	// decoded; the later "tail" text does not join the value.
	EXPECT_STREQ(pRoot->GetValue(), "Some text & more");
	// Attributes are strings, numeric ones too.
	EXPECT_EQ(AttributesOf(pRoot.get()), (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}, {"n", "3.5"}}));
	EXPECT_EQ(pRoot->GetAttributes()->Get("a")->GetType(), ARGUMENT_STRING);

	// Comments and text are not children, so only the three elements count.
	ASSERT_EQ(pRoot->GetChildCount(), 3u);
	EXPECT_STREQ(Child(pRoot.get(), 0)->GetName(), "script");
	EXPECT_STREQ(Child(pRoot.get(), 0)->Attribute("type"), "server");
	EXPECT_STREQ(Child(pRoot.get(), 1)->GetName(), "file");
	EXPECT_STREQ(Child(pRoot.get(), 1)->GetValue(), ""); // its first child is an element
	EXPECT_STREQ(Child(Child(pRoot.get(), 1), 0)->GetValue(), "deep");
	EXPECT_STREQ(Child(pRoot.get(), 2)->GetName(), "empty");
	EXPECT_EQ(Child(pRoot.get(), 2)->GetIndex(), 2u);
	EXPECT_EQ(Child(pRoot.get(), 2)->GetParent(), pRoot.get());
	EXPECT_EQ(Child(pRoot.get(), 2)->GetVersion(), 8u);
}

TEST(XmlDocument, ReadsConfigurationFileFromDisk)
{
	CStandardStream* pFile = CStandardStream::Open(TEST_SOURCE_DIR "/Engine/Fixtures/server.xml", "rb");
	ASSERT_NE(pFile, nullptr);
	ElementPtr pServer(CElementChunk::Load(pFile));
	// The stream is released right after the load; the tree is used afterwards without it.
	pFile->Release();
	ASSERT_NE(pServer, nullptr);
	EXPECT_STREQ(pServer->FindElement("ServerName")->GetValue(), "My & your server");
	EXPECT_STREQ(pServer->FindElement("port")->GetValue(), "22000");
	EXPECT_STREQ(pServer->FindElement("password")->GetValue(), "");
	CElementChunk* pFirst = pServer->FindElement("resource");
	ASSERT_NE(pFirst, nullptr);
	EXPECT_STREQ(pFirst->Attribute("src"), "freeroam");
	// Searching from just after the first match finds the next resource element.
	CElementChunk* pSecond = pServer->FindElement("resource", static_cast<size_t>(pFirst->GetIndex()) + 1);
	ASSERT_NE(pSecond, nullptr);
	EXPECT_STREQ(pSecond->Attribute("src"), "chat");
	EXPECT_STREQ(pServer->FindElement("game")->Attribute("minute"), "60");
	ExpectSameTree(pServer.get(), RoundTrip(pServer.get()).get());
}

TEST(XmlDocument, ByteOrderMarks)
{
	ElementPtr pPlain = LoadText("<a x=\"\xC3\xA9\">\xE2\x82\xAC</a>");
	ElementPtr pUtf8 = LoadText("\xEF\xBB\xBF<a x=\"\xC3\xA9\">\xE2\x82\xAC</a>");
	// Each UTF-16 code unit goes out low byte first after the FF FE mark.
	std::string strUtf16 = "\xFF\xFE";
	for (char16_t c : std::u16string(u"<a x=\"\u00E9\">\u20AC</a>"))
	{
		strUtf16 += static_cast<char>(c & 0xFF);
		strUtf16 += static_cast<char>(c >> 8);
	}
	ElementPtr pUtf16 = LoadText(strUtf16);
	ASSERT_NE(pPlain, nullptr);
	EXPECT_STREQ(pPlain->GetValue(), "\xE2\x82\xAC");
	EXPECT_STREQ(pPlain->Attribute("x"), "\xC3\xA9");
	// The plain, marked UTF-8 and UTF-16 inputs must give identical trees.
	ExpectSameTree(pPlain.get(), pUtf8.get());
	ExpectSameTree(pPlain.get(), pUtf16.get());
}

TEST(XmlDocument, RefusesDocumentsWithoutAnElement)
{
	for (const char* szText : {"", "   ", "<?xml version=\"1.0\"?>", "<!-- only a comment -->", "plain text"})
	{
		QuietAsserts Asserts;
		EXPECT_EQ(LoadText(szText), nullptr) << szText;
		// Each input must raise exactly one assert, on "pRootElement".
		EXPECT_EQ(QuietAsserts::s_Expressions, std::vector<std::string>{"pRootElement"}) << szText;
	}
}

TEST(XmlDocument, RefusesMalformedDocuments)
{
	// The inputs have a mismatched close tag, a duplicate attribute, an unclosed element, a
	// cut-off tag and an unterminated quote.
	for (const char* szText : {"<a><b></a>", "<a x=\"1\" x=\"2\"/>", "<a><b>text", "<a", "<a x=\"unterminated/>"})
	{
		QuietAsserts Asserts;
		// Setting "none" first keeps a message left from an earlier case from passing the check.
		SetError("none");
		EXPECT_EQ(LoadText(szText), nullptr) << szText;
		EXPECT_TRUE(std::string(GetError()).starts_with("XML error: ")) << szText << ": " << GetError();
	}
	// Anything after the root element that is not markup is ignored.
	ElementPtr pTrailing = LoadText("<a/>\n trailing words");
	ASSERT_NE(pTrailing, nullptr);
	EXPECT_STREQ(pTrailing->GetName(), "a");
}

// Nesting of iDepth elements around the middle text.
std::string Nested(size_t iDepth, const std::string& strOpen = "<e>", const std::string& strMiddle = "",
                   const std::string& strClose = "</e>")
{
	// For example, Nested(2) gives "<e><e></e></e>".
	std::string strText;
	for (size_t i = 0; i < iDepth; i++)
		strText += strOpen;
	strText += strMiddle;
	for (size_t i = 0; i < iDepth; i++)
		strText += strClose;
	return strText;
}

// CPU time of this thread: what the work costs, however busy the machine is.
std::chrono::nanoseconds ThreadCPUTime()
{
	timespec now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	// CLOCK_THREAD_CPUTIME_ID counts only this thread's CPU time, so waiting on other work does
	// not inflate the measurement.
	return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

size_t Depth(const CElementChunk* pElement)
{
	// Follows only first children and counts the elements on that path; a lone element gives 1.
	size_t iDepth = 1;
	while (pElement->GetChildren().size() > 0)
	{
		pElement = Child(pElement, 0);
		iDepth++;
	}
	return iDepth;
}

TEST(XmlDocument, RefusesDeepNestingQuickly)
{
	const std::string strDeep = "nested deeper than " + std::to_string(CChunk::MaxDepth) + " levels";
	// Deep enough to exhaust the parser's stack, and to take it seconds if it ever got there.
	const std::chrono::nanoseconds start = ThreadCPUTime();
	SetError("none");
	// 100000 levels must be refused with the depth message in under a second of CPU.
	EXPECT_EQ(LoadText(Nested(100000)), nullptr);
	EXPECT_NE(std::string(GetError()).find(strDeep), std::string::npos) << GetError();
	EXPECT_LT(ThreadCPUTime() - start, std::chrono::seconds(1));

	// Exactly MaxDepth levels load, and one more is refused.
	ElementPtr pDeepest = LoadText(Nested(CChunk::MaxDepth));
	ASSERT_NE(pDeepest, nullptr) << GetError();
	EXPECT_EQ(Depth(pDeepest.get()), CChunk::MaxDepth);
	EXPECT_EQ(LoadText(Nested(CChunk::MaxDepth + 1)), nullptr);

	// Markup that opens no element does not count; quoted values may hold '>' and '/'.
	const std::string strWide = "<e a='>' b=\"/>\"><!-- <e><e> --><![CDATA[<e><e>]]><?pi <e> ?><x/><x /></e>";
	// MaxDepth - 1 wrappers plus strWide's own <e> make MaxDepth open elements. The self-closing x
	// elements sit one deeper, at MaxDepth + 1, yet the document is expected to load. Meanwhile
	// the quoted '>' and '/', the comment, the CDATA section and the processing instruction open
	// nothing.
	ElementPtr pWide = LoadText(Nested(CChunk::MaxDepth - 1, "<e>", strWide));
	ASSERT_NE(pWide, nullptr) << GetError();
	EXPECT_EQ(Depth(pWide.get()), CChunk::MaxDepth + 1); // the x elements are the deepest
	// Siblings are no nesting.
	std::string strSiblings = "<root>";
	for (int i = 0; i < 10000; i++)
		strSiblings += "<e a=\"1\"><f/></e>";
	ElementPtr pSiblings = LoadText(strSiblings + "</root>");
	ASSERT_NE(pSiblings, nullptr) << GetError();
	// All 10000 siblings load as direct children of root.
	EXPECT_EQ(pSiblings->GetChildren().size(), 10000u);
	// Ways to hide depth from a simple count are still counted.
	for (const std::string& strOpen : {std::string("<e a='x'>"), std::string("<e\n>"), std::string("<e a=\"/\">")})
	{
		SetError("none");
		EXPECT_EQ(LoadText(Nested(CChunk::MaxDepth + 1, strOpen)), nullptr) << strOpen;
		EXPECT_NE(std::string(GetError()).find(strDeep), std::string::npos) << strOpen << GetError();
	}
}

// The parser compares each attribute with all before it: an element with 100,000 of them would
// take it most of a minute. Such elements are refused before the parser sees them.
TEST(XmlDocument, RefusesElementsWithTooManyAttributesQuickly)
{
	// Builds "<meta><e a0=V a1=V .../></meta>" with the given count and the same value V for each
	// attribute.
	const auto Element = [](unsigned int iAttributes, const std::string& strValue) {
		std::string strText = "<meta><e";
		for (unsigned int i = 0; i < iAttributes; i++)
			strText += " a" + std::to_string(i) + "=" + strValue;
		return strText + "/></meta>";
	};
	const std::string strMany =
	    "an element has more than " + std::to_string(CElementChunk::MaxAttributes) + " attributes";
	const std::chrono::nanoseconds start = ThreadCPUTime();
	SetError("none");
	// 100000 attributes must be refused with the count message in under a second of CPU.
	EXPECT_EQ(LoadText(Element(100000, "\"1\"")), nullptr);
	EXPECT_NE(std::string(GetError()).find(strMany), std::string::npos) << GetError();
	EXPECT_LT(ThreadCPUTime() - start, std::chrono::seconds(1));

	// The value '=x>' puts '=' and '>' inside quotes. MaxAttributes of them still load, and one
	// more is refused.
	ElementPtr pMost = LoadText(Element(CElementChunk::MaxAttributes, "'=x>'"));
	ASSERT_NE(pMost, nullptr) << GetError();
	EXPECT_EQ(Child(pMost.get(), 0)->GetAttributes()->GetCount(), CElementChunk::MaxAttributes);
	SetError("none");
	EXPECT_EQ(LoadText(Element(CElementChunk::MaxAttributes + 1, "'=x>'")), nullptr);
	EXPECT_NE(std::string(GetError()).find(strMany), std::string::npos) << GetError();
}

TEST(XmlDocument, WritesXml)
{
	ElementPtr pRoot = LoadText("<meta b=\"2\" a=\"x &lt; &quot;y&quot;\">text<script src=\"s.lua\"/>"
	                            "<group><item>1</item><item/></group></meta>");
	ASSERT_NE(pRoot, nullptr);
	pRoot->AddChild(new CDataChunk()); // no XML form: left out
	// Attributes come out sorted by name, children are indented by tabs, empty elements close with
	// " />", the text follows the opening tag, and &lt; and &quot; are escaped again.
	EXPECT_EQ(WriteXML(pRoot.get()), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
	                                 "<meta a=\"x &lt; &quot;y&quot;\" b=\"2\">text\n"
	                                 "\t<script src=\"s.lua\" />\n"
	                                 "\t<group>\n"
	                                 "\t\t<item>1</item>\n"
	                                 "\t\t<item />\n"
	                                 "\t</group>\n"
	                                 "</meta>\n");
}

TEST(XmlDocument, WrittenXmlKeepsTheContent)
{
	CElementChunk Root;
	Root.SetName("root");
	Root.SetValue("  leading, double  spaces,\ttab,\nnewline & <markup> ]]> \"quotes\" trailing ");
	Root.SetAttribute("quote", "say \"hi\" & 'bye' <now>");
	Root.SetAttribute("lines", "one\ntwo\r\n\tthree  ");
	Root.SetAttribute("empty", "");
	Root.SetAttribute("utf8", "\xE2\x82\xAC \xC3\xA9");
	const char* Texts[] = {" ",
	                       "\n\t",
	                       "x",
	                       "\x01 control",
	                       "&#x41; literal",
	                       "\xF0\x9F\x98\x80",
	                       "\xEF\xBB\xBF after a byte-order mark",
	                       "\xEF\xBF\xBE"};
	for (const char* szText : Texts)
	{
		auto* pChild = new CElementChunk();
		pChild->SetName("child");
		pChild->SetValue(szText);
		Root.AddChild(pChild);
	}
	auto* pNested = new CElementChunk();
	pNested->SetName("ns:nested-name.x");
	pNested->SetAttribute("k", "v");
	// Child 2 is the one whose text is "x"; it now has an element child as well as its text.
	Child(&Root, 2)->AddChild(pNested);

	ElementPtr pBack = RoundTrip(&Root);
	ExpectSameTree(&Root, pBack.get());
	// Writing what was read gives the same text again.
	EXPECT_EQ(WriteXML(pBack.get()), WriteXML(&Root));
}

TEST(XmlDocument, WritesValueAttributesAsText)
{
	CElementChunk Element;
	Element.SetName("e");
	Element.GetAttributes()->Set("int", new CArgumentInteger(-7));
	Element.GetAttributes()->Set("long", new CArgumentLongInteger(1234567890123LL));
	Element.GetAttributes()->Set("float", new CArgumentFloat(0.5f));
	Element.GetAttributes()->Set("double", new CArgumentDouble(0.1));
	Element.GetAttributes()->Set("yes", new CArgumentBoolean(true));
	// Attribute names come out sorted. The double 0.1 is written with 17 significant digits so it
	// reads back as the same double, while float 0.5 is exact.
	EXPECT_EQ(WriteXML(&Element), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
	                              "<e double=\"0.10000000000000001\" float=\"0.5\" int=\"-7\" long=\"1234567890123\" "
	                              "yes=\"true\" />\n");
}

TEST(XmlDocument, RefusesTreesThatAreNotXml)
{
	Strong<CUnlimitedStream> pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	CElementChunk Element;
	// Rejected names: empty, starting with a digit, '-' or ':', and containing a space or '<'.
	for (const char* szName : {"", "1abc", "a b", "a<b", "-x", ":x"})
	{
		Element.SetName(szName);
		EXPECT_FALSE(Element.WriteXML(pOut)) << szName;
	}
	Element.SetName("ok");
	Element.SetAttribute("bad key", "v");
	EXPECT_FALSE(Element.WriteXML(pOut));
	Element.GetAttributes()->Remove("bad key");
	Element.GetAttributes()->Set("vector", new CArgumentVector3D());
	EXPECT_FALSE(Element.WriteXML(pOut));
	EXPECT_STREQ(GetError(), "Attribute \"vector\" of type Vector3D has no text form");
	Element.GetAttributes()->Remove("vector");
	// Once the Vector3D attribute is removed, the same element writes.
	EXPECT_TRUE(Element.WriteXML(pOut));

	// A stream that takes nothing.
	uint8_t Byte;
	Strong<CMemoryStream> pFull = Strong<CMemoryStream>::Adopt(new CMemoryStream(&Byte, 1, false, true));
	EXPECT_FALSE(Element.WriteXML(pFull));
}

TEST(XmlDocument, WritesStrayBytesAsCharacters)
{
	// Bytes outside UTF-8 sequences (here a Latin-1 text) cannot be written as they are: a lone
	// lead byte would take the markup after it along. They are written as the characters of
	// their numbers.
	CElementChunk Element;
	Element.SetName("e");
	Element.SetValue("caf\xE9 & \xEB");
	Element.SetAttribute("a", "\xEB\"");
	std::string strText = WriteXML(&Element);
	EXPECT_EQ(strText,
	          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e a=\"&#xEB;&quot;\">caf&#xE9; &amp; &#xEB;</e>\n");
	// Reading back gives UTF-8 for each number: 0xE9 becomes C3 A9 and 0xEB becomes C3 AB.
	ElementPtr pBack = LoadText(strText);
	ASSERT_NE(pBack, nullptr);
	EXPECT_STREQ(pBack->GetValue(), "caf\xC3\xA9 & \xC3\xAB");
	EXPECT_STREQ(pBack->Attribute("a"), "\xC3\xAB\"");
}
