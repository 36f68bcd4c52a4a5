// Calls that go through natives or nested interpreter loops (call, map, metamethods, tostring)
// nest only so deep before "Native stack overflow"; the depth each reaches is what scripts see.
seterrorhandler(function(e) {});
local depth = 0;
function viaCall(n) { depth = n; return viaCall.call(this, n + 1); }
function viaMap(n) { depth = n; return [1].map(@(a) viaMap(n + 1))[0]; }
class ViaGet { function _get(k) { ::depth++; return this[k + "x"]; } }
class ViaToString { function _tostring() { ::depth++; return "" + this; } }
::depth <- 0;
try { viaCall(0); } catch (e) print("call: " + e + " at " + depth + "\n");
try { viaMap(0); } catch (e) print("map: " + e + " at " + depth + "\n");
try { ViaGet().q; } catch (e) print("_get: " + e + " at " + ::depth + "\n");
::depth = 0;
try { ViaToString().tostring(); } catch (e) print("_tostring: " + e + " at " + ::depth + "\n");
// plain script recursion is not limited by this
function plain(n) { return n == 0 ? 0 : 1 + plain(n - 1); }
print("plain: " + plain(5000) + "\n");
