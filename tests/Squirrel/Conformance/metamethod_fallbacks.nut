// A delegate's _delslot takes every delete; _tostring that returns no string falls back to the
// default text; _cmp must return an integer; comparison errors cut long values to 50 characters.
local dt = { function _delslot(k) { print("delslot " + k + "\n"); return 8; } };
local t = { a = 1 }.setdelegate(dt);
print((delete t.x) + " " + (delete t.a) + " " + ("a" in t) + "\n");
class D { function _delslot(k) { return "gone " + k; } }
print((delete D().q) + "\n");
try { delete {}.nope; } catch (e) print(e + "\n");
foreach (r in [5, null, 1.5, [], "text"]) {
  local c = class { r = null; constructor(x) { r = x; } function _tostring() { return r; } };
  local s = c(r).tostring();
  print((typeof s) + " " + (s == r ? "own" : s.slice(0, 10)) + "\n");
}
foreach (r in ["a", 1.5, null, true, 0, -3]) {
  local c = class { r = null; constructor(x) { r = x; } function _cmp(o) { return r; } };
  try { print((c(r) < c(r)) + " " + (c(r) <=> c(r)) + "\n"); } catch (e) print(e + "\n");
}
local long = "";
for (local i = 0; i < 8; i++) long += "0123456789";
try { print(long < 1); } catch (e) print(e + "\n");
try { print(-1.5 < long + "x"); } catch (e) print(e + "\n");
