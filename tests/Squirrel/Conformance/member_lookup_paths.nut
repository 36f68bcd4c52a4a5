// Names and members looked up from every kind of container: this, the root table, delegates,
// metamethods, weak references held in slots, and the errors of a miss.
::g <- 1;
local env = { a = 2 };
local f = function() { return a + g; }.bindenv(env);
print(f() + "\n");
local parent = { p = 3 };
local child = {}.setdelegate(parent);
print(function() { return p + g; }.bindenv(child)() + "\n");
class V { x = 5; function _get(k) { return k + "?"; } function show() { return x + " " + y; } }
print(V().show() + "\n");
class S { x = 1; function setx(v) { x = v; g = v * 10; return x; } }
local s = S(); print(s.setx(7) + " " + ::g + "\n");
local t = { w = null }; local target = [1, 2]; t.w = target.weakref();
print(typeof t.w + " " + t.w.len() + "\n");
local arr = [target.weakref()]; print(typeof arr[0] + "\n");
try { print(nosuch + "\n"); } catch (e) print("E " + e + "\n");
try { nosuch2 = 3; } catch (e) print("E " + e + "\n");
try { print([1][5]); } catch (e) print("E " + e + "\n");
try { print("abc".nolen()); } catch (e) print("E " + e + "\n");
print("abc".len() + " " + [1,2].len() + " " + "abc"[1] + "\n");
local rootd = {}.setdelegate({ viaroot = "rd" });
print(function() { return viaroot; }.bindenv(rootd)() + "\n");
class W { function _set(k, v) { ::print("set " + k + "=" + v + "\n"); } function put() { zz = 4; } }
W().put();
local i = V(); i.x = 9; print(i.x + " " + i.nosuch + "\n");
local tb = { k = 1 }; tb.k = 2; try { tb.q = 3; } catch (e) print("E " + e + "\n");
print(tb.k + "\n");
