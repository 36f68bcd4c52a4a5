// Calls from every kind of callee, and tail calls: failing ones, ones that keep a frame (try, generator), and ones that suspend a thread.
function two(a, b) { return a + b; }
function bad(x) { return two(x); }
try { bad(1); } catch (e) print("caught " + e + "\n");
function viaclass(v) { class P { x = 0; constructor(v) { x = v; } } return P(v); }
print(viaclass(4).x + "\n");
function native(s) { return s.len(); }
print(native("abcd") + "\n");
local th = newthread(function(a) { local r = ::suspend(a + 1); return ::suspend(r * 2); });
print(th.call(1) + "\n");
print(th.wakeup(10) + "\n");
function tsus(v) { return ::suspend(v); }
local th2 = newthread(function(a) { local x = tsus(a); print("woke " + x + "\n"); return x; });
print(th2.call(5) + "\n");
print(th2.wakeup(7) + "\n");
function gen() { yield 1; yield 2; }
function retgen() { return gen(); }
foreach (v in retgen()) print(v + "\n");
function deep(n) { if (n == 0) return "done"; return deep(n - 1); }
print(deep(100000) + "\n");
function trycall(n) { try { return two(n); } catch (e) { return "in try: " + e; } }
print(trycall(1) + "\n");
local o = { function _call(t, a) { return a * 3; } };
local d = {}.setdelegate(o);
function callt(x) { return d(x); }
print(callt(5) + "\n");
function callnull() { local z = null; return z(); }
try { callnull(); } catch (e) print("caught " + e + "\n");
seterrorhandler(function(e) { print("handler " + e + "\n"); });
function badroot() { return two(1, 2, 3); }
badroot();
