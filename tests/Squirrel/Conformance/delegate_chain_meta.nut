// A table's metamethods come from its direct delegate only; a delegate's own delegate answers
// plain lookups and _get, nothing else.
local gp = { _add = function(o) { return "gp_add"; }, _get = function(k) { return "gp_get " + k; },
  _call = function(t, a) { return "gp_call"; }, _typeof = function() { return "gptype"; },
  _tostring = function() { return "gpstr"; }, _cmp = function(o) { return 0; },
  _unm = function() { return "gp_unm"; }, _set = function(k, v) { print("gp_set\n"); },
  _newslot = function(k, v) { print("gp_newslot\n"); }, _delslot = function(k) { print("gp_del\n"); },
  _nexti = function(p) { return null; }, _cloned = function(o) { print("gp_cloned\n"); },
  _sub = function(o) { return "gp_sub"; }, _mul = function(o) { return "gp_mul"; },
  _div = function(o) { return "gp_div"; }, xfield = 5 };
local p = {}.setdelegate(gp);
local t = {}.setdelegate(p);
function tryit(name, f) { try { print(name + ": " + f() + "\n"); } catch (e) { print(name + " err: " + e + "\n"); } }
tryit("add", @() t + 1);
tryit("sub", @() t - 1);
tryit("mul", @() t * 1);
tryit("div", @() t / 1);
tryit("unm", @() -t);
tryit("get", @() t.foo);
tryit("field", @() t.xfield);
tryit("len", @() t.len());
tryit("call", @() t(1));
tryit("typeof", @() typeof t);
tryit("set", function() { t.foo = 1; return "ok"; });
tryit("newslot", function() { t.bar <- 1; return "ok " + t.rawin("bar"); });
tryit("delete", function() { delete t.zzz; return "ok"; });
tryit("clone", function() { local c = clone t; return "ok"; });
tryit("foreach", function() { foreach (k, v in t) print(k); return "ok"; });
// through the direct delegate they all work
tryit("direct add", @() p + 1);
tryit("direct typeof", @() typeof p);
tryit("direct call", @() p(1));
tryit("direct tostring", @() p.tostring());
tryit("direct set", function() { p.foo = 1; return "ok"; });
