// In a table, as in a class, `constructor` opens a method (with or without `function` before it)
// and can be nothing else.
local t = { constructor(a) { return a * 2; } };
print(t.constructor(4) + "\n");
foreach (k, v in t) print(k + " " + typeof v + " " + v.getinfos().name + "\n");
local u = { x = 1, constructor(b) { return b + this.x; } y = 2 };
print(u.constructor(10) + " " + u.y + "\n");
local w = { function constructor(x) { return x; } };
print(w.constructor(3) + "\n");
local q = { "constructor" : 5 };
print(q.constructor + "\n");
local a = class </ constructor(n) { return n; } /> {};
print(a.getattributes(null).constructor(7) + "\n");
foreach (src in ["local t = { constructor = 5 };", "local t = { constructor };", "local t = { static constructor(b) {} };",
                 "local t = { constructor(b) : (b) { return b; } };", "local t = { constructor(b) { return b; }, 1 };"])
  try { compilestring(src); print("compiles\n"); } catch (e) print(e + "\n");
