// Global functions and delegate methods: texts of their errors and what they return.
function T(name, f) {
	try { local r = f(); print(name + " = " + (r == null ? "null" : typeof r == "table" ? "table" : typeof r == "function" ? "function" : typeof r == "class" ? "class" : r) + "\n"); }
	catch (e) { print(name + " ! " + e + "\n"); }
}
T("setroottable int", @() setroottable(1));
T("setconsttable int", @() setconsttable(1));
T("setconsttable null", @() setconsttable(null));
local root = getroottable();
local old = setroottable(null);
root.print("root swap " + (old == root) + " " + typeof root.getroottable() + "\n");
root.setroottable(root);
T("callee with args", @() callee.call(this, 1, 2) == null);
T("suspend through a native", @() suspend.acall([this, 1]));
T("stream", @() [typeof stream, blob() instanceof stream, blob.getbase() == stream, file.getbase() == stream].len());
T("bare stream", @() stream().len());
T("blob len on stream", @() blob.len.call(stream()));
T("print infos", @() print.getinfos().typecheck);
T("native getroot", @() print.getroot());
T("native setroot", @() print.setroot({}));
local fn = function() { return 1; };
T("setroot result", @() fn.setroot({}) == fn);
T("wakeupthrow bool", @() newthread(function() { suspend(); }).wakeupthrow(1, 2));
T("table rawset", @() {}.rawset("a", 1));
T("table null key", @() {}.rawset(null, 1));
class C { x = 1; function f() { return 1; } }
local c = C();
T("class rawset field", @() C.rawset("y", 2));
T("class field kept out", @() C.rawin("y"));
T("class rawset method", @() C.rawset("g", function() { return 42; }));
T("method added", @() c.g());
T("class rawset native", @() C.rawset("h", print));
T("class rawset null key", @() C.rawset(null, print));
T("new slot method", function() { C.k <- function() { return 7; }; return c.k(); });
T("new slot field", function() { C.m <- 5; return C.m; });
T("instance rawset", @() c.rawset("x", 9));
T("instance set", @() c.x);
T("instance rawset missing", @() c.rawset("zz", 9));
T("instance rawset float", @() c.rawset(1.5, 9));
T("instance rawset null", @() c.rawset(null, 9));
T("newmember locked", @() C.newmember("q", 1));
T("newmember static", @() C.newmember("q", 1, null, true));
T("static added", @() C.q);
T("newmember null key", @() C.newmember(null, 1));
T("newmember too many", @() C.newmember("w", 1, 2, 3, 4));
