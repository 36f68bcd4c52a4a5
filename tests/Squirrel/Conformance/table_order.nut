// The order foreach visits the keys of tables and classes: where each kind of key lands, how
// tables grow and shrink, what clone, clear and delete leave, and tables made by the libraries.
function keys(t) {
  local s = "";
  foreach (k, v in t) s += (typeof k == "string" ? (k.len() > 12 ? "<" + k.len() + ">" : k) : k.tostring()) + " ";
  return s;
}
print("literal: " + keys({a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, i = 9}) + "\n");
print("literal 5: " + keys({x = 1, yy = 2, zzz = 3, w = 4, v = 5}) + "\n");
print("literal ints: " + keys({[0] = 1, [8] = 2, [16] = 3, [1] = 4, [9] = 5, [2] = 6}) + "\n");
local t = {};
foreach (k in ["x", "yy", "zzz", "w", "v", "name", "id", "pos", "health", "armour", "weapon", "vehicle"]) t[k] <- 1;
print("grown: " + keys(t) + "\n");
t = {};
for (local i = 0; i < 24; i++) t[i * 7] <- i;
print("ints: " + keys(t) + "\n");
t = {};
for (local i = -6; i < 6; i++) t[i * 1000000007] <- i;
print("negative and wide ints: " + keys(t) + "\n");
t = {};
foreach (k in [0.5, 1.5, -2.25, 3.0, 1e30, -1e30, 7.75, 2, true, false, 1, 0]) t[k] <- 1;
print("floats and bools: " + keys(t) + "\n");
t = {};
foreach (n in [31, 32, 33, 63, 64, 65, 96, 100, 130]) {
  local s = "";
  for (local i = 0; i < n; i++) s += (i % 7 + n).tochar();
  t[s] <- n;
}
local lens = "";
foreach (k, v in t) lens += v + " ";
print("long strings: " + lens + "\n");
t = {};
foreach (k in ["\xe9t\xe9", "\xff", "na\xefve", "\x80\x81", "caf\xe9"]) t[k] <- k.len();
lens = "";
foreach (k, v in t) lens += v + ":" + k[0] + " ";
print("high bytes: " + lens + "\n");
t = {};
for (local i = 0; i < 40; i++) t["k" + i] <- i;
for (local i = 0; i < 40; i += 3) delete t["k" + i];
print("after deletes: " + keys(t) + "\n");
for (local i = 0; i < 36; i++) if (("k" + i) in t) delete t["k" + i];
print("shrunk: " + keys(t) + "\n");
t = {};
foreach (k in [3, 5, 7]) t[k] <- 1;
delete t[7];
t[9] <- 1;
print("reused node: " + keys(t) + "\n");
t = {p = 1, q = 2, r = 3, s = 4, u = 5, v = 6};
t.rawset("longer key", 7);
local c = clone t;
print("clone: " + keys(t) + "| " + keys(c) + "\n");
c.extra <- 8;
print("clone grown: " + keys(c) + "\n");
t = {};
for (local i = 0; i < 20; i++) t["c" + i] <- i;
t.clear();
foreach (k in ["one", "two", "three", "four", "five"]) t[k] <- 1;
print("after clear: " + keys(t) + "\n");
t = {};
for (local i = 0; i < 16; i++) t[i] <- i;
foreach (k, v in t) if (v % 2 == 0) delete t[k];
print("deleted while iterating: " + keys(t) + "\n");
class Base { z = 1; a = 2; function m() {} b = 3; static s = 4; constructor() {} }
class Derived extends Base { c = 5; function n() {} y = 6; }
print("class: " + keys(Base) + "\n");
print("derived: " + keys(Derived) + "\n");
Derived.added <- 7;
Derived.more <- 8;
print("derived grown: " + keys(Derived) + "\n");
enum Colour { red, green, blue, cyan, magenta, yellow, black }
print("enum: " + keys(getconsttable().Colour) + "\n");
function probe(a, b = 1) { local x = a; local y = b; return getstackinfos(1); }
local info = probe(5);
print("stackinfos: " + keys(info) + "| locals: " + keys(info.locals) + "\n");
print("function infos: " + keys(probe.getinfos()) + "\n");
print("native infos: " + keys(print.getinfos()) + "\n");
