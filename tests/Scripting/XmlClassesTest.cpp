// The script classes "XmlDocument" and "XmlElement" as resources' scripts use them.
#include "LanguageResourceFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::ElementsAre;

namespace
{

const char* const LuaMeta = R"(<script src="main.lua" type="server" language="lua"/>)";
const char* const JSMeta = R"(<script src="main.js" type="server" language="javascript"/>)";

// The attributes cover each conversion. laps "12th" reads as integer 12 from its leading digits,
// letters "abc" as 0, ratio "2.5x" as 2.5 and open "true" as true, while wrong "yes" raises the
// same error as a missing attribute. The root has three children; item has two, and note holds the
// text "hello".
const char* const Document = R"(<?xml version="1.0"?>
<config mode="race" laps="12th" ratio="2.5x" open="true" wrong="yes" letters="abc">
	<spawn x="1"/>
	<item id="2"><part/><part/></item>
	<note>hello</note>
</config>
)";

using XmlClasses = LanguageResourceTest;

TEST_F(XmlClasses, ScriptsReadADocumentTheyLoad)
{
	// Lua lists start at 1, so children[3] is note. bad.xml closes config while open is still
	// open; its load returns false and the document keeps the root it had. A new XmlElement has an
	// empty name and text, which leave the run of spaces in its report line.
	WriteResource("resources/reader", LuaMeta,
	              {{"doc.xml", Document}, {"bad.xml", "<config><open></config>"}, {"main.lua", R"(
local doc = XmlDocument()
report("empty", doc.rootElement)
report("load", doc:load(openFile("doc.xml")))
local root = doc.rootElement
report("root", root.name, root.childrenCount, root.parent, root.attributes)
local names = {}
for i, child in ipairs(root.children) do
	names[i] = child.name .. ":" .. tostring(child.parent == root) .. ":" .. child.childrenCount
end
report("children", names, root.children[3].text)
report("string", root:getStringAttribute("mode"))
report("integer", root:getIntegerAttribute("laps"), root:getIntegerAttribute("letters"))
report("float", root:getFloatAttribute("ratio"), root:getBoolAttribute("open"))
report(pcall(root.getBoolAttribute, root, "wrong"))
report(pcall(root.getStringAttribute, root, "absent"))
report(pcall(root.getIntegerAttribute, root, "absent"))
report("bad", doc:load(openFile("bad.xml")), doc.rootElement.name)
local blank = XmlElement()
report("blank", blank.name, blank.text, blank.childrenCount, blank.attributes, blank.parent)
)"}});
	MakeLanguageManager();
	Start("reader");

	// Before any load, rootElement reads as null; the root's attributes come back in name order.
	EXPECT_THAT(
	    TakeReports(),
	    ElementsAre("reader: empty null", "reader: load true",
	                "reader: root config 3 null {laps=12th, letters=abc, mode=race, open=true, ratio=2.5x, "
	                "wrong=yes}",
	                "reader: children [spawn:true:0, item:true:2, note:true:0] hello", "reader: string race",
	                "reader: integer 12 0", "reader: float 2.5 true", "reader: false attribute wrong doesn't exist",
	                "reader: false attribute absent doesn't exist", "reader: false attribute absent doesn't exist",
	                "reader: bad false config", "reader: blank   0 {} null"));
}

// Elements that a script keeps stay whole when their document is cleared or goes away.
TEST_F(XmlClasses, HeldElementsOutliveClearAndTheirDocument)
{
	// JavaScript arrays start at 0, so item is the second child and part is its first. Clearing
	// the root detaches item, whose parent turns null while it keeps both parts; clearing item
	// then detaches part. The root, held across the document's replacement and collection, still
	// answers its attributes.
	WriteResource("resources/keeper", JSMeta, {{"doc.xml", Document}, {"main.js", R"(
let doc = new XmlDocument();
doc.load(openFile("doc.xml"));
let item = doc.rootElement.children[1];
let part = item.children[0];
doc.rootElement.clear();
report("cleared", doc.rootElement.childrenCount, item.name, item.parent, item.childrenCount, part.parent.name);
item.clear();
report("item cleared", item.childrenCount, part.name, part.parent, Object.keys(part.attributes).length);
let root = doc.rootElement;
doc = new XmlDocument();
collectAllGarbage();
report("document gone", root.name, root.getStringAttribute("mode"), item.getIntegerAttribute("id"));
)"}});
	// Here only a child is held: after the document is collected, spawn keeps its name and
	// attribute, and its parent reads as null.
	WriteResource("resources/dropper", LuaMeta, {{"doc.xml", Document}, {"main.lua", R"(
local doc = XmlDocument()
doc:load(openFile("doc.xml"))
local spawn = doc.rootElement.children[1]
doc = nil
collectAllGarbage()
report("dropped", spawn.name, spawn:getIntegerAttribute("x"), spawn.parent)
)"}});
	MakeLanguageManager();
	// keeper runs before dropper, which is the order the reports are checked in.
	Start("keeper");
	Start("dropper");

	EXPECT_THAT(TakeReports(), ElementsAre("keeper: cleared 0 item null 2 item", "keeper: item cleared 0 part null 0",
	                                       "keeper: document gone config race 2", "dropper: dropped spawn 1 null"));
}

// Releasing a document costs time in proportion to its size: a wide one once froze the server
// for minutes after the script had returned, outside any script time budget.
TEST_F(XmlClasses, AWideDocumentIsReleasedQuickly)
{
	std::string strWide = "<wide>";
	for (int i = 0; i < 200000; i++)
		strWide += "<c/>";
	strWide += "</wide>";
	WriteResource("resources/wide", LuaMeta, {{"wide.xml", strWide}, {"main.lua", R"(
local doc = XmlDocument()
doc:load(openFile("wide.xml"))
report("loaded", doc.rootElement.childrenCount)
doc = nil
collectAllGarbage()
report("released")
)"}});
	MakeLanguageManager();
	const auto Before = std::chrono::steady_clock::now();
	Start("wide");
	// The time covers the whole run, load and release alike, because the script drops the document
	// and collects garbage before its last report.
	const auto Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Before).count();

	EXPECT_THAT(TakeReports(), ElementsAre("wide: loaded 200000", "wide: released"));
	// Linear work takes a fraction of a second, even with sanitizers; the quadratic release took
	// over a minute.
	EXPECT_LT(Seconds, 30.0);
}

// A method called on something that is not an element: each language's script sees the same text.
TEST_F(XmlClasses, MethodsWantTheirClassInEveryLanguage)
{
	// The last row is a correct call and shows "ok", so the other rows fail only on their 'this'.
	ExpectSeenInEveryLanguage({
	    {"XmlElement().clear(XmlDocument())", "new XmlElement().clear.call(new XmlDocument())",
	     "XmlElement().clear.call(XmlDocument())", "XmlElement expected for 'this'"},
	    {"XmlElement().clear(Vec3(1, 2, 3))", "new XmlElement().clear.call(new Vec3(1, 2, 3))",
	     "XmlElement().clear.call(Vec3(1, 2, 3))", "XmlElement expected for 'this'"},
	    {"XmlDocument().load(XmlElement(), 1)", "new XmlDocument().load.call(new XmlElement(), 1)",
	     "XmlDocument().load.call(XmlElement(), 1)", "XmlDocument expected for 'this'"},
	    {"XmlElement():clear()", "new XmlElement().clear()", "XmlElement().clear()", "ok"},
	});
}

} // namespace
