// The value of a postfix ++/-- is the old value itself (no arithmetic on it); the result of a
// local's postfix stays assignable like a local, and assigning to it leaves the local alone.
local a = 1;
local x = (a++ = 5);
print(x + " " + a + "\n");
local c = 1;
x = (c-- = a + 10);
print(x + " " + c + "\n");
local b = 1;
x = ++b++;
print(x + " " + b + "\n");
x = -b++;
print(x + " " + b + "\n");
local s = "s";
x = s++;
print(x + " " + s + "\n");
local t = {f = "t", n = 1.5};
x = t.f--;
print(x + " " + t.f + "\n");
x = t.n++;
print(x + " " + t.n + "\n");
::g <- "g";
x = ::g++;
print(x + " " + ::g + "\n");
// an outer variable's postfix reads the old value
local o = 1;
local f = function() {
  local y = o++;
  print(y + " " + o + "\n");
};
f();
class C {
  v = 0;
  constructor(x) { v = x }
  function _add(n) { print("_add " + n + "\n"); return C(v + n) }
  function _tostring() { return "C" + v }
}
local k = C(1);
x = k++;
print(x + " " + k + "\n");

foreach (src in ["local a = 1; (a) = 5", "local a = 1; (a)++", "local a = 1; a++ <- 3", "local a = 1; delete a++",
                 "++g++", "delete g++", "local t = {}; delete t.x++", "local t = {}; delete (t.x++)",
                 "local a = 1; a++++", "local a = 1; (a++)++", "local a = 1; local x = a++ = 2; return [x, a]"]) {
  try { local r = compilestring(src)(); print(src + ": ok " + (r ? r[0] + " " + r[1] : "") + "\n"); } catch (e) print(src + ": " + e + "\n");
}
