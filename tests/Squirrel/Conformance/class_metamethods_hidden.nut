// A class's metamethods are no members: foreach, in, get, rawget and attributes do not see them.
class B { function _get(k) { return 1; } bm = 3; }
class C extends B {
  </ at = 1 /> x = 1;
  static s = 2;
  constructor() { }
  function m() { }
  function _typeof() { return "C"; }
  function _tostring() { return "c"; }
  function _add(o) { return 1; }
  function _call(a) { return 1; }
}
local keys = [];
foreach (k, v in C) keys.append(k);
keys.sort();
foreach (k in keys) print(k + " ");
print("\n");
local inst = C();
keys = [];
try { foreach (k, v in inst) keys.append(k); } catch (e) { print("err " + e + "\n"); }
keys.sort();
foreach (k in keys) print(k + " ");
print("\n");
print(C.rawin("_typeof") + " " + ("_typeof" in C) + " " + ("_add" in inst) + "\n");
try { print(C._typeof + "\n"); } catch (e) { print("err " + e + "\n"); }
try { print(C.rawget("_add") + "\n"); } catch (e) { print("err " + e + "\n"); }
try { print(typeof C.getattributes("_add") + "\n"); } catch (e) { print("err " + e + "\n"); }
class A { function _tostring() { return "A"; } function _add(o) { return "A+"; } }
class B extends A {
  </ tag = 1 /> function _add(o) { return "B+"; }
  function call_base() { try { return base._tostring(); } catch (e) { return "err " + e; } }
}
local b = B();
print(b.tostring() + " " + (b + 1) + " " + b.call_base() + "\n");
A._mul <- function(o) { return "A*"; };
try { print((A() * 1) + "\n"); } catch (e) { print("err " + e + "\n"); }
try { B._cmp <- 5; print("ok\n"); } catch (e) { print("err " + e + "\n"); }
try { print(B._cmp + "\n"); } catch (e) { print("err " + e + "\n"); }
class D { static _get = function(k) { return "sget"; } }
try { print(D().foo + "\n"); } catch (e) { print("err " + e + "\n"); }
try { foreach (k, v in D) print(k + "\n"); } catch (e) { print("err " + e + "\n"); }
