// A bare name in a function is looked up in `this` first, with its delegates and metamethods, then
// in the root table: an error of `this`'s _get or _set is the lookup's; a miss, or a metamethod that
// throws null, goes on to the globals; an assignment the globals cannot take raises.
function S(v) { return v == null ? "null" : v.tostring(); }
::gx <- "root";
class GetThrows { function _get(k) { throw "get " + k; } function readGlobal() { return gx; } function readMissing() { return nosuch; } function writeMissing() { nosuch = 1; } }
class GetNull { function _get(k) { ::print("_get " + k + "\n"); throw null; } function readGlobal() { return gx; } }
class GetValue { x = 1; function _get(k) { return "from _get " + k; } function readGlobal() { return gx; } function readMember() { return x; } }
class GetLoops { function _get(k) { return loopname; } function read() { return anything; } }
class SetQuiet { function _set(k, v) { ::print("_set " + k + "\n"); } function writeGlobal() { gx = "from SetQuiet"; } }
class SetNull { function _set(k, v) { ::print("_set " + k + "\n"); throw null; } function writeGlobal() { gx = "from SetNull"; } function writeMissing() { nosuch = 1; } }
class SetThrows { function _set(k, v) { throw "set " + k; } function writeGlobal() { gx = 5; } function viaLocal() { local f = function() { gx = 6; }; f(); } }
function T(name, f) { try { print(name + ": " + S(f()) + " gx=" + ::gx + "\n"); } catch (e) print(name + " ERR: " + S(e) + " gx=" + ::gx + "\n"); }
T("_get throws, global", @() GetThrows().readGlobal());
T("_get throws, missing", @() GetThrows().readMissing());
T("_get throws, write missing", @() GetThrows().writeMissing());
T("_get throws null, global", @() GetNull().readGlobal());
T("_get value, global", @() GetValue().readGlobal());
T("_get value, member", @() GetValue().readMember());
T("_get reads a missing name", @() GetLoops().read());
T("_set returns, global", @() SetQuiet().writeGlobal());
T("_set throws null, global", @() SetNull().writeGlobal());
T("_set throws null, missing", @() SetNull().writeMissing());
T("_set throws, global", @() SetThrows().writeGlobal());
T("_set throws, via plain call", @() SetThrows().viaLocal());
// tables as `this`: their delegates answer before the globals
local getter = { function read() { return gx; } function readMissing() { return nosuch; } }.setdelegate({ _get = function(k) { throw "tget " + k; } });
T("table _get throws, global", @() getter.read());
T("table _get throws, missing", @() getter.readMissing());
local setter = { function write() { gx = "from table"; } }.setdelegate({ _set = function(k, v) { ::print("table _set " + k + "\n"); } });
T("table _set returns, global", @() setter.write());
local holder = { function write() { gx = "into delegate"; } }.setdelegate({ gx = "delegate's" });
T("delegate holds the name", @() S(holder.write()) + " " + holder.getdelegate().gx);
local plain = { function write() { gx = "from plain"; } }.setdelegate({});
T("empty delegate", @() plain.write());
// `this` of other types: reading falls through to the globals, writing raises
foreach (th in [5, [1], "str", 1.5, true, null, function() {}]) {
    T(typeof th + " this, write", @() (function() { gx = "set"; }).pcall(th));
    T(typeof th + " this, read", @() (function() { return gx; }).pcall(th));
    T(typeof th + " this, default method", @() typeof (function() { return len; }).pcall(th));
}
class Holder { static sx = 1; }
T("class this, write", @() (function() { gx = "cls"; }).pcall(Holder));
T("class this, read static", @() (function() { return sx; }).pcall(Holder));
local b = blob(4);
T("blob this, read", @() (function() { return gx; }).pcall(b));
