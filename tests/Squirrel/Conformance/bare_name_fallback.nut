// A bare name that is neither local nor a member of `this` nor a global falls back to the
// default methods of `this`, then of the root table.
print(typeof len() + "\n");
print(typeof tostring + "\n");
local t = { a = 1, b = 2, function f() { return len(); } };
print(t.f() + "\n");
function keys() { return "global keys"; }
local u = { function g() { return keys(); } };
print(u.g() + "\n");
class C { x = 1; function m() { return getclass() == C; } function n() { return typeof weakref(); } }
print(C().m() + "\n");
print(C().n() + "\n");
function onthis() { return len(); }
print(onthis.call([1, 2]) + "\n");
print(onthis.call("abcd") + "\n");
foreach (v in [5, null, 1.5]) {
	try { print(onthis.call(v) + "\n"); } catch (e) { print("error: " + e + "\n"); }
}
try { print(nosuchname + "\n"); } catch (e) { print("error: " + e + "\n"); }
try { nosuchfunction(); } catch (e) { print("error: " + e + "\n"); }
