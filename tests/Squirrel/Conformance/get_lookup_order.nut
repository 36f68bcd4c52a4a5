// Lookup order on a miss: an instance's _get comes before the default methods, throwing null from
// _get means "not found", any other error ends the lookup; none of it reaches the error handler.
seterrorhandler(function(e) { print("handler saw " + e + "\n"); });
class A {
  function _get(k) {
    if (k == "tostring") return function() { return "mine"; };
    if (k == "zz") return 5;
    throw null;
  }
}
local a = A();
print(a.tostring() + " " + a.zz + " " + typeof a.getclass + " " + (a.getclass() == A) + "\n");
try { print(a.nothing); } catch (e) print("caught " + e + "\n");
class B { function _get(k) { throw "bad " + k; } }
local b = B();
foreach (name in ["getclass", "weakref", "tostring", "x"])
  try { b[name]; print("found " + name + "\n"); } catch (e) print("caught " + e + "\n");
local t = { function _get(k) { return "got " + k; } };
local u = {}.setdelegate(t);
print(u.len() + " " + u.foo + " " + ("len" in b) + " " + ("getclass" in a) + "\n");
local bl = blob(4);
foreach (k in [1, 1.5, "len", "tostring", "x"])
  try { local v = bl[k]; print(k + " -> " + typeof v + "\n"); } catch (e) print(k + " -> " + e + "\n");
