// When the error handler runs: for an error that no try of the innermost call catches, even when a
// caller further out catches it; each call the error leaves reports it again where it lands.
function show(tag) {
    local frames = [];
    for (local i = 2; ; i++) {
        local s = getstackinfos(i);
        if (!s) break;
        frames.append(s.func + ":" + s.line);
    }
    print(tag + " [" + frames.reduce(@(a, b) a + " " + b) + "]\n");
}
seterrorhandler(function(e) { show("handler " + e); });
function thrower(x) { throw x; }
function selfcatch(x) { try { throw x; } catch (e) { print("self caught " + e + "\n"); } return 1; }
function gen() { yield 1; throw "from generator"; }
class Meta { function _get(k) { throw "from _get"; } function _add(o) { throw "from _add"; } }
local cases = [
    ["plain throw", function() { throw "plain"; }],
    ["nested script call", function() { thrower("nested"); }],
    ["call", function() { thrower.call(this, "via call"); }],
    ["acall", function() { thrower.acall([this, "via acall"]); }],
    ["pcall", function() { thrower.pcall(this, "via pcall"); }],
    ["pacall", function() { thrower.pacall([this, "via pacall"]); }],
    ["call caught inside", function() { selfcatch.call(this, "inside"); throw "after"; }],
    ["call in call", function() { (function() { thrower.call(this, "twice"); }).call(this); }],
    ["pcall in call", function() { (function() { thrower.pcall(this, "outer only"); }).call(this); }],
    ["call in pcall", function() { (function() { thrower.call(this, "inner only"); }).pcall(this); }],
    ["sort callback", function() { [3, 1, 2].sort(@(a, b) thrower("sort")); }],
    ["map callback", function() { [1].map(@(a) thrower("map")); }],
    ["call in map", function() { [1].map(@(a) thrower.call(this, "call in map")); }],
    ["metamethod", function() { return Meta().x; }],
    ["metamethod in call", function() { (function() { return Meta() + 1; }).call(this); }],
    ["generator", function() { foreach (x in gen()) print("yielded " + x + "\n"); }],
    ["generator in call", function() { (function() { foreach (x in gen()) print("yielded " + x + "\n"); }).call(this); }],
    ["native error in call", function() { (function() { return "abc".slice(5); }).call(this); }],
    ["native called by call", function() { ::abs.call(this, "x"); }],
    ["wrong argument count", function() { (@(a) a).call(this, 1, 2); }],
    ["thread", function() { newthread(thrower).call("in thread"); }],
    ["thread argument count", function() { newthread(@(a) a).call(); }],
    ["woken thread", function() { local t = newthread(function() { suspend(1); throw "after wakeup"; }); t.call(); t.wakeup(); }],
    ["wakeupthrow", function() { local t = newthread(function() { suspend(1); }); t.call(); t.wakeupthrow("thrown in"); }],
];
foreach (c in cases) {
    print("-- " + c[0] + "\n");
    try { c[1](); print("no error\n"); } catch (e) { print("caught " + e + "\n"); }
}
// a handler that throws is ignored; a value that is not a function leaves the handler as it was
seterrorhandler(function(e) { print("throwing handler " + e + "\n"); throw "ignored"; });
try { thrower.call(this, "h1"); } catch (e) print("caught " + e + "\n");
seterrorhandler(5);
try { thrower.call(this, "h2"); } catch (e) print("caught " + e + "\n");
seterrorhandler(null);
try { thrower.call(this, "h3"); } catch (e) print("caught " + e + "\n");
