/*
 * Checks exportFunction and calls between a Lua resource and a JavaScript resource, through
 * getExport and the exports property. Both resources register their exports while they start.
 * MakeTestEvent and Fire then run their OnTest handlers, luares's before jsres's in the order they
 * were started. Each handler reports what the other side's export returned after conversion
 * between the languages.
 */
#include "LanguageResourceFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::ElementsAre;

namespace
{

const char* const LuaMeta = R"(<script src="main.lua" type="server" language="lua"/>)";
const char* const JSMeta = R"(<script src="main.js" type="server" language="javascript"/>)";

using ResourceExports = LanguageResourceTest;

TEST_F(ResourceExports, LuaAndJavaScriptCallEachOthersExportsWithTheirValues)
{
	// Each side exports whoAmI returning thisResource.name, and every call reports the exporter's
	// name, not the caller's. "version" is exported twice: the second export replaces the first,
	// and the key list holds it once.
	WriteResource("resources/luares", LuaMeta, {{"main.lua", R"(
exportFunction("add", function(a, b) return a + b end)
exportFunction("describe", function(t) return { count = #t, first = t[1], flag = true } end)
exportFunction("greet", function(name) return "hello " .. name end)
exportFunction("whoAmI", function() return thisResource.name end)
exportFunction("version", function() return 1 end)
exportFunction("version", function() return 2 end)
addEventHandler("OnTest", function(event)
	local js = findResourceByName("JSRES")
	report("twice", js:getExport("twice")(21))
	report("join", js.exports.join({"a", "b", "c"}))
	report("owner", js:getExport("whoAmI")())
	report("missing", js:getExport("nothing"))
	report("types", js:getExport("echo")(nil, 2.5, "x", thisResource))
end)
)"}});
	// describe gets [7, 8, 9] as a Lua table of length 3. It returns a table that JavaScript reads
	// as an object with count, first and flag.
	WriteResource("resources/jsres", JSMeta, {{"main.js", R"(
exportFunction("twice", function (x) { return x * 2; });
exportFunction("join", function (list) { return list.join("+"); });
exportFunction("whoAmI", function () { return thisResource.name; });
exportFunction("echo", function (a, b, c, d) { return [a, b, c, d]; });
addEventHandler("OnTest", function (event) {
	const lua = findResourceByName("luares");
	report("add", lua.getExport("add")(2, 3));
	report("greet", lua.exports.greet("js"));
	const t = lua.getExport("describe")([7, 8, 9]);
	report("table", t.count, t.first, t.flag);
	report("owner", lua.getExport("whoAmI")());
	report("replaced", lua.getExport("version")());
	report("exports", Object.keys(lua.exports).sort().join(","));
});
)"}});
	MakeLanguageManager();
	MakeTestEvent();
	Start("luares");
	Start("jsres");
	// Discards anything reported during startup so that only the handlers' lines are compared.
	TakeReports();

	Fire();
	EXPECT_THAT(TakeReports(),
	            ElementsAre("luares: twice 42", "luares: join a+b+c", "luares: owner jsres", "luares: missing null",
	                        "luares: types [null, 2.5, x, Resource:luares]", "jsres: add 5", "jsres: greet hello js",
	                        "jsres: table 3 7 true", "jsres: owner luares", "jsres: replaced 2",
	                        "jsres: exports add,describe,greet,version,whoAmI"));
}

} // namespace

namespace
{

// An export stays callable for as long as its resource lives, stopped or not, in both directions.
TEST_F(ResourceExports, ExportsOutliveTheirResourcesStopAndARestartReplacesThem)
{
	// held is fetched on the first fire only and is then kept across stops and restarts of jsres.
	WriteResource("resources/luares", LuaMeta, {{"main.lua", R"(
exportFunction("add", function(a, b) return a + b end)
local held = nil
addEventHandler("OnTest", function(event)
	if held == nil then held = findResourceByName("jsres"):getExport("twice") end
	report("held", held(5))
end)
)"}});
	WriteResource("resources/jsres", JSMeta, {{"main.js", R"(
exportFunction("twice", function (x) { return x * 2; });
let held = null;
addEventHandler("OnTest", function (event) {
	if (held === null)
		held = findResourceByName("luares").getExport("add");
	report("held", held(1, 2));
});
)"}});
	MakeLanguageManager();
	MakeTestEvent();
	Start("luares");
	Start("jsres");
	Fire();
	EXPECT_THAT(TakeReports(), ElementsAre("luares: held 10", "jsres: held 3"));

	// With luares stopped, only jsres's handler runs, yet the add it holds still returns 3.
	ASSERT_TRUE(Find("luares")->Stop(false));
	Fire();
	EXPECT_THAT(TakeReports(), ElementsAre("jsres: held 3"));
	// The restarted luares runs its script afresh, so its held is nil again and it fetches twice
	// anew. That new reference still answers after jsres stops.
	ASSERT_TRUE(Find("luares")->Start());
	ASSERT_TRUE(Find("jsres")->Stop(false));
	Fire();
	EXPECT_THAT(TakeReports(), ElementsAre("luares: held 10"));
	ASSERT_TRUE(Find("jsres")->Start());
	// The restart registered twice again and the count stays 1, so the new export replaced the old
	// one.
	EXPECT_EQ(Find("jsres")->GetExports()->GetCount(), 1u);
}

TEST_F(ResourceExports, ExportFunctionWantsANameAndAFunction)
{
	WriteResource("resources/luares", LuaMeta, {{"main.lua", R"(
report(pcall(exportFunction, "f"))
report(pcall(exportFunction, 1, function() end))
report(pcall(exportFunction, function() end))
report(thisResource:getExport("f"))
)"}});
	MakeLanguageManager();
	Start("luares");
	// A missing function is reported against argument 2, while a number or a function in the
	// name's place is reported against argument 1. None of the calls exported "f".
	EXPECT_THAT(TakeReports(), ElementsAre("luares: false Expected Function for argument 2",
	                                       "luares: false Expected string for argument 1",
	                                       "luares: false Expected string for argument 1", "luares: null"));
}

} // namespace
