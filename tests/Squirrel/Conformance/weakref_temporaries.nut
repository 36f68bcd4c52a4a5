// When a temporary dies, as a weak reference to it tells: a temporary whose register a method call
// takes is gone once the call returns; the arguments of a call and what the callee left in the
// caller's registers live on until the caller overwrites them.
function state(s) { return s == null ? "gone" : type(s) }
class A { }
function mk() { return [1] }
function gen() { yield 1 }

print("in one expression\n");
print(" array: " + state([1].weakref().ref()) + "\n");
print(" table: " + state({}.weakref().ref()) + "\n");
print(" instance: " + state(A().weakref().ref()) + "\n");
print(" call result: " + state(mk().weakref().ref()) + "\n");
print(" closure: " + state((function() {}).weakref().ref()) + "\n");
print(" generator: " + state(gen().weakref().ref()) + "\n");
print(" argument kept by the callee's caller: " + state((function(x) { return x.weakref() })([1]).ref()) + "\n");

print("stored in a local\n");
local w = [1].weakref();
print(" array: " + state(w.ref()) + "\n");
w = A().weakref();
print(" instance: " + state(w.ref()) + "\n");
w = mk().weakref();
print(" call result: " + state(w.ref()) + "\n");
w = [[1]][0].weakref();
print(" element: " + state(w.ref()) + "\n");

local wr;
function check(name)
{
	local s = wr.ref();
	print(" " + name + ": " + state(s) + "\n");
}
function callee(x) { wr = x.weakref(); return 0 }
function calleeLocal() { local a = [1]; wr = a.weakref(); return 0 }
function calleeNulls() { local a = [1]; wr = a.weakref(); a = null; return 0 }
function calleeDeep() { local a, b, c, d, e, f, g, h, i, j, k, l, m; local t = [1]; wr = t.weakref(); return 0 }
function calleeNoReturn() { local t = [1]; wr = t.weakref(); }
function calleeThrows() { local t = [1]; wr = t.weakref(); throw "x" }
function calleeReturns() { local a = [1]; wr = a.weakref(); return a }
function id3(a, b, c) { return 0 }

print("after a call, seen before the caller overwrites the registers\n");
function c1() { local a, b, c, d, e, f, g, h; callee([1]); { local s = wr.ref(); print(" argument: " + state(s) + "\n"); } }
c1();
function c2() { local a, b, c, d, e, f, g, h; calleeLocal(); { local s = wr.ref(); print(" callee's local: " + state(s) + "\n"); } }
c2();
function c3() { calleeNulls(); { local s = wr.ref(); print(" callee's local it set to null, copied for a call: " + state(s) + "\n"); } }
c3();
function c4() { calleeDeep(); local s = wr.ref(); print(" callee's local past the caller's registers: " + state(s) + "\n"); }
c4();
function c5() { calleeNoReturn(); local s = wr.ref(); print(" callee ending without return: " + state(s) + "\n"); }
c5();
function c6() { try { calleeThrows() } catch (e) {} local s = wr.ref(); print(" callee that threw: " + state(s) + "\n"); }
c6();
function c7() { local r = format("x", 1, calleeReturns()); local s = wr.ref(); print(" argument of a native: " + state(s) + "\n"); }
c7();
function c8() { local r = id3(1, 2, calleeReturns()); local s = wr.ref(); print(" argument of a script function: " + state(s) + "\n"); }
c8();
function c9() { local x = 1, y = 2, z = calleeReturns(); z = null; local s = wr.ref(); print(" result stored then cleared: " + state(s) + "\n"); }
c9();

print("once the caller overwrites them\n");
function d1() { local w = [1].weakref(); local a = null; local s = w.ref(); print(" by a local: " + state(s) + "\n"); }
d1();
function d2() { local w = {}.weakref(); local a = null, b = null; local s = w.ref(); print(" by two locals: " + state(s) + "\n"); }
d2();
function d3() { local w = [1].weakref(); print(" by a call's function: " + state(w.ref()) + "\n"); }
d3();
function d4() { callee([1]); check("by the next call's arguments") }
d4();

print("an argument made in its own register\n");
function id(x) { return x }
function e1() { local r; r = id([1]); r = r.weakref(); local x = r.ref(); print(" returned argument: " + state(x) + "\n"); }
e1();
function e2() { local r; r = id(A()).weakref(); local s = r.ref(); print(" instance through a call: " + state(s) + "\n"); }
e2();
print(" in one expression: " + state(id([1]).weakref().ref()) + "\n");
function e3() { local r = (function(x) { return x })([1]); local w = r.weakref(); r = null; local s = w.ref(); print(" function literal called: " + state(s) + "\n"); }
e3();
