// `<-` on an instance goes to its class's _newslot, for new and present keys alike, and the
// expression's value is the value given; without _newslot (a _set is not enough) it raises.
// Assigning a table at null raises nothing while the table has no room yet (as in an empty table);
// a table whose key 0 is where null would be placed treats null as a missing key.
function S(v) { return v == null ? "null" : v.tostring(); }
function T(name, f) { try { print(name + ": " + S(f()) + "\n"); } catch (e) print(name + " ERR: " + S(e) + "\n"); }
class Slots { x = 1; function _newslot(k, v) { ::print("_newslot " + k + "=" + v + "\n"); return "ignored"; } }
local s = Slots();
T("new key", @() s.a <- 10);
T("present key", function() { s.x <- 5; return s.x; });
T("computed key", @() s["b" + 1] <- 20);
T("null key", @() s[null] <- 1);
class Derived extends Slots {}
T("inherited _newslot", @() Derived().c <- 30);
class Throws { function _newslot(k, v) { throw "refused " + k; } }
T("_newslot throws", @() Throws().d <- 1);
class ThrowsNull { function _newslot(k, v) { throw null; } }
T("_newslot throws null", @() ThrowsNull().d <- 1);
class OnlySet { function _set(k, v) { ::print("_set " + k + "\n"); } }
T("only _set", @() OnlySet().e <- 1);
T("plain instance", function() { class Plain {} return Plain().f <- 1; });
local td = {}.setdelegate({ _newslot = function(k, v) { ::print("table _newslot " + k + "\n"); return "ignored"; } });
T("table _newslot", @() td.g <- 40);
T("table _newslot present key", function() { td.rawset("h", 1); td.h <- 2; return td.h; });
local t = {};
T("table set at null", function() { t[null] = 1; return t.len(); });
T("table read at null", @() t[null]);
T("table compound at null", function() { t[null] += 1; });
T("table rawset at null", @() t.rawset(null, 1));
T("table newslot at null", function() { t[null] <- 1; });
T("table in null", @() null in t);
T("table holding 0, set at null", function() { local z = {}; z[0] <- 1; z[null] = 2; });
T("table holding 0 with _set, set at null", function() { local z = {}; z[0] <- 1; z.setdelegate({ _set = function(k, v) { ::print("_set " + S(k) + "=" + v + "\n"); } }); z[null] = 3; return z.len(); });
local withSet = {}.setdelegate({ _set = function(k, v) { ::print("_set " + S(k) + "=" + v + "\n"); throw "refused"; } });
T("table with _set, set at null", function() { withSet[null] = 2; return withSet.len(); });
T("table _set at a key", function() { withSet.k = 3; });
local withSlot = {}.setdelegate({ y = 1 });
T("delegate, set at null", function() { withSlot[null] = 3; return withSlot.len(); });
class Inst { x = 1; }
T("instance set at null", function() { Inst()[null] = 1; });
T("array set at null", function() { [1][null] = 1; });
