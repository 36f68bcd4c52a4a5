// The debug hook sees calls ('c'), returns ('r') and the start of each statement line ('l') of
// script functions, with the source name, line and function name; natives make no events.
local events = [];
function hook(type, src, line, fname) {
  events.append(type.tochar() + line + ":" + (fname == null ? "-" : fname) + "@" + src);
}
function flush() {
  local e = events;
  events = [];
  foreach (x in e) print(x + " ");
  print("\n");
}
function f(a)
{
  local x = a +
    1;
  if (x > 2)
    x = 3;
  else { x = 4; }
  for (local i = 0; i < 2; i++)
    x++;
  foreach (k in [1, 2])
    x += k;
  switch (x) { case 1: x = 2; break;
    default:
      x = 5;
  }
  return x;
}
function empty() {
}
function thr() { throw "x"; }
function mid() { thr(); }
class V {
  constructor() { }
  function _add(o) { return 1; }
  function _get(k) { return k; }
}
function t(n) { if (n == 0) return 0; return t(n - 1); }
function gen() { yield 1; return 2; }
function cb(a) { return a; }
local lam = @(x) x + 1;
local both = [@(x) x, 2];

setdebughook(hook); f(2); empty(); setdebughook(null); flush();
setdebughook(hook); try { mid(); } catch (e) { print("caught "); } setdebughook(null); flush();
setdebughook(hook); local v = V(); local z = v + v; z = v.foo; setdebughook(null); flush();
setdebughook(hook); t(2); setdebughook(null); flush();
setdebughook(hook); local g = gen(); resume g; setdebughook(null); flush();
setdebughook(hook); cb.call(this, 1); [1].map(cb); lam(1); setdebughook(null); flush();
print(both.len() + "\n");
setdebughook(function(type, src, line, fname) {
  if (type == 'c') print("this is root: " + (this == getroottable()) + "\n");
});
empty();
setdebughook(null);
setdebughook(1);
empty();
print("done\n");
