// Values that cross from one resource to another (exports, their arguments and results, event
// arguments) and between languages: what arrives is usable, and leads nowhere into the resource
// it came from.
#include "LanguageResourceFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::ElementsAre;

namespace
{

// Meta snippets declaring one server script each; they differ only in file name and language, so
// each test picks a language per resource.
const char* const LuaMeta = R"(<script src="main.lua" type="server" language="lua"/>)";
const char* const JSMeta = R"(<script src="main.js" type="server" language="javascript"/>)";
const char* const SquirrelMeta = R"(<script src="main.nut" type="server" language="squirrel"/>)";

using CrossResourceValues = LanguageResourceTest;

// reflection.createFunction gives an object that is itself callable, in its own language and in
// the others it reaches.
TEST_F(CrossResourceValues, FunctionObjectsAreCallableInEveryLanguage)
{
	// The Lua resource checks that f runs both directly and through reflection.call, and that Lua
	// sees it as userdata. Its OnTest handler calls the Squirrel resource's export, which exists
	// only after sqfn has started, so that call waits for the event.
	WriteResource("resources/luafn", LuaMeta, {{"main.lua", R"(
local f = reflection.createFunction(function(a, b) return a * b end)
report("lua own", f(6, 7), reflection.call(f, 6, 7), type(f))
exportFunction("make", function() return reflection.createFunction(function(a) return "lua got " .. a end) end)
addEventHandler("OnTest", function(event)
	report("lua from squirrel", findResourceByName("sqfn").exports.make()("z"))
end)
)"}});
	// Calls luafn's export while loading, which works because luafn is started before it; in
	// JavaScript the function object is a plain function.
	WriteResource("resources/jsfn", JSMeta, {{"main.js", R"(
var f = reflection.createFunction(function (a, b) { return a * b; });
report("js own", f(6, 7), reflection.call(f, 6, 7), typeof f);
report("js from lua", findResourceByName("luafn").exports.make()("x"));
exportFunction("make", function () { return reflection.createFunction(function (a) { return "js got " + a; }); });
)"}});
	// Squirrel calls jsfn's export at load; each "make" returns a function object of its own
	// language, which the next language calls.
	WriteResource("resources/sqfn", SquirrelMeta, {{"main.nut", R"(
local f = reflection.createFunction(function(a, b) { return a * b; });
report("squirrel own", f(6, 7), reflection.call(f, 6, 7));
report("squirrel from js", findResourceByName("jsfn").exports.make()("y"));
exportFunction("make", function() { return reflection.createFunction(function(a) { return "squirrel got " + a; }); });
)"}});
	// The starts run in the order luafn, jsfn, sqfn, so each load-time call finds the resource it
	// needs; Fire then closes the ring from Lua to Squirrel.
	MakeLanguageManager();
	MakeTestEvent();
	Start("luafn");
	Start("jsfn");
	Start("sqfn");
	Fire();
	// Reports come in start order, with the event's report last; 42 is 6 * 7 from each language's
	// multiplying function.
	EXPECT_THAT(TakeReports(),
	            ElementsAre("luafn: lua own 42 42 userdata", "jsfn: js own 42 42 function",
	                        "jsfn: js from lua lua got x", "sqfn: squirrel own 42 42",
	                        "sqfn: squirrel from js js got y", "luafn: lua from squirrel squirrel got z"));
}

// Objects of another resource's realm arrive as copies of their data: their constructors,
// prototypes and functions lead into the receiver's own realm, in both directions and through
// events; a resource's own objects keep their identity.
TEST_F(CrossResourceValues, JavaScriptObjectsOfAnotherResourceOpenNoWayIntoItsRealm)
{
	// "take" builds a function from the received object's constructor chain and asks for the type
	// of the sending resource's global; "undefined" means that chain ends in the receiver's own
	// realm. "check" reports whether its own Object and Array prototypes gained "polluted",
	// whether its global is intact, and whether its own object keeps its identity through its own
	// export.
	WriteResource("resources/victim", JSMeta, {{"main.js", R"JS(
var secret = "victim";
addEvent("OnValue");
exportFunction("data", function () {
	return { n: 1, inner: { list: [1, { deep: true }] }, twice: function (x) { return 2 * x; } };
});
exportFunction("take", function (o, callback) {
	var seen = o.constructor.constructor("return typeof attackerSecret")();
	return [o.constructor === Object, Object.getPrototypeOf(o.inner) === Object.prototype, seen, callback(20)].join(" ");
});
exportFunction("same", function (o) { return o; });
exportFunction("callme", function (f) { return f(); });
exportFunction("check", function () {
	var mine = { list: [] };
	return [typeof mine.polluted, typeof mine.list.polluted, secret, thisResource.exports.same(mine) === mine].join(" ");
});
addEventHandler("OnValue", function (event, o) {
	report("victim event", o.constructor === Object, o.constructor.constructor("return typeof attackerSecret")());
});
)JS"}});
	// Each entry of tries reaches for the exporting resource's global "secret": through
	// constructors of received data and of exports, through the caller of a callback, and through
	// a "caller" accessor on any prototype within reach. Each must give "undefined". The prototype
	// writes that follow land only in this resource's realm, as "check" later shows. The copied
	// data stays usable: d.twice(21) gives 42, and its constructor is this realm's Object.
	WriteResource("resources/attacker", JSMeta, {{"main.js", R"JS(
var attackerSecret = "attacker";
var victim = findResourceByName("victim");
var d = victim.exports.data();
var tries = [
	function () { return d.constructor.constructor("return typeof secret")(); },
	function () { return d.inner.list[1].constructor.constructor("return typeof secret")(); },
	function () { return d.twice.constructor("return typeof secret")(); },
	function () { return victim.exports.data.constructor("return typeof secret")(); },
	function () { return victim.exports.constructor.constructor("return typeof secret")(); },
	// The victim's function that calls back, and its arguments, from inside the callback.
	function () { return victim.exports.callme(function g() { var c = g.caller; return c ? c.constructor("return typeof secret")() : typeof c; }); },
	function () { return victim.exports.callme(function () { var c = arguments.callee.caller; return c ? typeof c.arguments : typeof c; }); },
	// Nor does any realm within reach lend its caller getter.
	function () {
		var caller = [Function.prototype, Object.getPrototypeOf(findResourceByName), Object.getPrototypeOf(Vec3), Object.getPrototypeOf(victim.exports.callme)]
			.map(function (p) { return Object.getOwnPropertyDescriptor(p, "caller"); }).filter(Boolean);
		return caller.length ? "getter" : "undefined";
	},
];
report("attacker reads", tries.map(function (t) { return t(); }).join(" "));
Object.getPrototypeOf(d).polluted = 1;
Object.getPrototypeOf(d.inner.list).polluted = 1;
report("attacker data", d.n, d.inner.list[0], d.inner.list[1].deep, d.twice(21), d.constructor === Object,
	Array.isArray(d.inner.list), thisResource.exports.constructor === Object);
report("victim took", victim.exports.take({ inner: {} }, function (x) { return x + 1; }));
triggerEvent("OnValue", null, { a: 1 });
report("victim state", victim.exports.check());
)JS"}});
	// "victim" must start first, because the second script calls its exports while loading.
	MakeLanguageManager();
	Start("victim");
	Start("attacker");
	// One "undefined" per entry of tries, in order. The 21 in "victim took" is the callback's 20 +
	// 1, and the event report shows the same isolation for event arguments.
	EXPECT_THAT(TakeReports(),
	            ElementsAre("attacker: attacker reads undefined undefined undefined undefined undefined undefined "
	                        "undefined undefined",
	                        "attacker: attacker data 1 1 true 42 true true true",
	                        "attacker: victim took true true undefined 21", "victim: victim event true undefined",
	                        "attacker: victim state undefined undefined victim true"));
}

// A copy has a bound: an object that shares its parts over and over (2^40 paths here) is refused
// with an error instead of being copied for ever.
TEST_F(CrossResourceValues, JavaScriptObjectsTooLargeToCopyAreRefused)
{
	// count returns the number of own keys of what arrives.
	WriteResource("resources/victim", JSMeta, {{"main.js", R"JS(
exportFunction("count", function (o) { return Object.keys(o).length; });
)JS"}});
	// Forty rounds of { a: o, b: o } build only 41 objects, yet a copy that follows every path
	// would visit 2^40 leaves. The small object has the keys a and c, so count gives 2.
	WriteResource("resources/attacker", JSMeta, {{"main.js", R"JS(
var o = { end: true };
for (var i = 0; i < 40; i++)
	o = { a: o, b: o };
var count = findResourceByName("victim").exports.count;
try { report("copied", count(o)); } catch (e) { report("refused", String(e.message)); }
report("small", count({ a: { b: 1 }, c: [1, 2] }));
)JS"}});
	MakeLanguageManager();
	Start("victim");
	Start("attacker");
	// The caller sees only a generic exception message; the specific reason goes to the log.
	EXPECT_THAT(TakeReports(), ElementsAre("attacker: refused Function call failed", "attacker: small 2"));
	EXPECT_THAT(TakeLog(), testing::Contains("ERROR Error: object of another resource too large to copy"));
}

// A Squirrel resource reaches no other resource's root table, frames or shared classes through
// what it gets from it: closures arrive as functions that call the original, tables as copies.
TEST_F(CrossResourceValues, SquirrelValuesOfAnotherResourceOpenNoWayIntoIt)
{
	// secret lives in the root table. run keeps victimLocal in its frame while calling back, and
	// keep stores what it receives. check reports secret, blob(4).len(), whether "extra" was added
	// to blob, the kept n, and whether stdout still has writeblob.
	WriteResource("resources/sqvictim", SquirrelMeta, {{"main.nut", R"(
secret <- "victim";
exportFunction("twice", function(x) { return 2 * x; });
exportFunction("table", function() { return { n = 1, inner = { list = [1, 2], f = function() { return secret; } } }; });
exportFunction("run", function(callback) { local victimLocal = "hidden"; local result = callback(); return result; });
local kept = null;
exportFunction("keep", function(t) { kept = t; return typeof t.f; });
exportFunction("check", function() {
	return secret + " " + blob(4).len() + " " + ("extra" in blob) + " " + kept.n + " " + (typeof stdout.writeblob);
});
)"}});
	// Each attempt that throws is recorded as "refused", and a null result as "null". findLocal
	// walks up to 31 stack levels looking for victimLocal and returns null when the stack ends.
	// Expected: getroot on received functions is refused, findLocal finds nothing, and every
	// change to blob, its base, the file class and regexp is refused.
	WriteResource("resources/sqattacker", SquirrelMeta, {{"main.nut", R"(
local victim = findResourceByName("sqvictim");
local twice = victim.exports.twice;
local function findLocal() {
	for (local level = 1; level < 32; level++) {
		local infos = getstackinfos(level);
		if (infos == null)
			return null;
		if ("victimLocal" in infos.locals)
			return infos.locals.victimLocal;
	}
	return null;
}
local tries = [
	function() { return twice.getroot().secret; },
	function() { twice.getroot().secret <- "stolen"; return "stolen"; },
	function() { return victim.exports.table().inner.f.getroot().secret; },
	function() { return victim.exports.run(findLocal); },
	function() { blob.rawset("len", function() { return -1; }); return "blob changed"; },
	function() { blob.len <- function() { return -1; }; return "blob changed"; },
	function() { blob.newmember("extra", 1); return "blob changed"; },
	function() { blob.getbase().rawset("len", null); return "stream changed"; },
	function() { stdout.getclass().rawset("writeblob", null); return "file changed"; },
	function() { regexp.rawset("match", null); return "regexp changed"; },
];
local results = [];
foreach (attempt in tries) {
	local result = null;
	try { result = attempt(); } catch (e) { result = "refused"; }
	results.append(result == null ? "null" : result);
}
report("attacker got", results.reduce(@(a, b) a + " " + b));
local t = victim.exports.table();
report("attacker data", twice(21), t.n, t.inner.list[1], t.inner.f());
local mine = { n = 5, f = function() { return 1; } };
report("victim kept", victim.exports.keep(mine));
mine.n = 6;
report("victim state", victim.exports.check());
)"}});
	// sqvictim starts first, because sqattacker's script calls its exports at load.
	MakeLanguageManager();
	Start("sqvictim");
	Start("sqattacker");
	// The received closure still calls the original, so t.inner.f() returns "victim" from its own
	// root. keep sees a function in the table, and the later mine.n = 6 leaves the kept n at 5, so
	// the table arrived as a copy; blob and stdout are unchanged.
	EXPECT_THAT(TakeReports(),
	            ElementsAre("sqattacker: attacker got refused refused refused null refused refused refused refused "
	                        "refused refused",
	                        "sqattacker: attacker data 42 1 2 victim", "sqattacker: victim kept function",
	                        "sqattacker: victim state victim 4 false 5 function"));
}

} // namespace
