// The line the debug hook's call event names: with debug information the first statement's, without
// it the line where the function's body begins (its '{', or a lambda's expression). Returns and
// resumed generators name the line they are at either way.
local src = @"function a(x,
  y)

{
  return 1;
}
local l = @(x)
  x + 1;
function b(x = 5)
{ return x; }
function gen()
{
  yield 1;
  yield 2;
}
local t = { constructor(q)
{ return q; } };
local k = class { constructor()
  {
    local z = 1;
  }
  function m() { return 1; }
};
function c() { local k = 1; }
function d()
  {
  }
function e() return 3;
return function() {
  a(1, 2);
  l(1);
  b();
  foreach (v in gen()) {}
  t.constructor(1);
  k().m();
  c();
  d();
  e();
}";
function hook(type, file, line, name) {
  if (file == "shapes") print(type.tochar() + " " + line + " " + (name == null ? "-" : name) + "\n");
}
foreach (debug in [false, true]) {
  print("debug information: " + debug + "\n");
  enabledebuginfo(debug);
  local run = compilestring(src, "shapes")();
  setdebughook(hook);
  run();
  setdebughook(null);
}
