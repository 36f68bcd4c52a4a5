// The order in which sort calls a comparator, and so where equal elements end up: the same heap
// sort as the stock interpreter's, in place (the comparator sees the array being sorted), with an
// element compared with itself where the heap's root is its own first child.
local seed = 12345;
function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed % n; }
function show(name, a) {
  local s = name + " [" + a.len() + "]:";
  a.sort(function(x, y) { s += " " + x + "," + y; return x <=> y; });
  s += " =>";
  foreach (v in a) s += " " + v;
  print(s + "\n");
}
foreach (n in [0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 16, 23]) {
  local a = []; for (local i = 0; i < n; i++) a.append(i); show("sorted", a);
  a = []; for (local i = 0; i < n; i++) a.append(n - i); show("reversed", a);
  a = []; for (local i = 0; i < n; i++) a.append(rnd(100)); show("random", a);
  a = []; for (local i = 0; i < n; i++) a.append(rnd(3)); show("ties", a);
}
foreach (n in [5, 12, 40]) {
  local a = []; for (local i = 0; i < n; i++) a.append([rnd(3), (i + 65).tochar()]);
  a.sort(@(x, y) x[0] <=> y[0]);
  local s = "equal keys [" + n + "]:";
  foreach (v in a) s += " " + v[0] + v[1];
  print(s + "\n");
}
local b = [5, 4, 3, 2, 1];
b.sort(function(x, y) { foreach (v in b) print(v + " "); print("| " + x + "," + y + "\n"); return x <=> y; });
local calls = 0;
b = [3, 1, 2];
try { b.sort(function(x, y) { calls++; return -1; }); } catch (e) { print(e + "\n"); }
foreach (v in b) print(v + " "); print(calls + "\n");
b = [5, 4, 3, 2, 1];
b.sort(function(x, y) { if (b.len() < 8) b.append(9); return x <=> y; });
foreach (v in b) print(v + " "); print("\n");
local events = 0;
calls = 0;
b = [4, 1, 3, 5, 2, 2];
setdebughook(function(type, src, line, fname) { events++; });
b.sort(function(x, y) { calls++; return x <=> y; });
setdebughook(null);
print("calls " + calls + " events " + events + "\n");
