// Making an instance locks its class and every class it derives from: new fields are refused there
// afterwards, methods are still taken. Deriving alone locks nothing.
// foreach over an instance reads each key _nexti gives through the instance (members, then _get);
// a key that cannot be read, for any reason, is "_nexti returned an invalid idx".
function T(name, f) { try { f(); print(name + ": ok\n"); } catch (e) print(name + ": " + e + "\n"); }
class Root { x = 1; }
class Mid extends Root {}
class Leaf extends Mid {}
T("base field before any instance", function() { Root.early <- 1; });
Leaf();
T("base field after a derived instance", function() { Root.late <- 1; });
T("middle field after a derived instance", function() { Mid.late <- 1; });
T("base method after a derived instance", function() { Root.method <- function() { return "m"; }; });
T("base static after a derived instance", function() { Root.s <- 1; });
class Parent { x = 1; }
Parent();
class Child extends Parent {}
T("derived field after a base instance", function() { Child.mine <- 1; });
Child();
T("derived field after its own instance", function() { Child.more <- 1; });
class Walk {
    v = "member";
    keys = null;
    constructor(k) { keys = k; }
    function _nexti(p) { local i = p == null ? 0 : keys.find(p) + 1; return i < keys.len() ? keys[i] : null; }
}
class WalkGet extends Walk {
    function _get(k) { if (k == "extra") return "from _get"; if (k == "thrown") throw "custom"; throw null; }
}
function Walked(o) { local s = ""; foreach (k, v in o) s += k + "=" + v + " "; return s; }
T("member key", function() { print(Walked(Walk(["v"])) + "\n"); });
T("missing key", function() { print(Walked(Walk(["v", "nosuch"])) + "\n"); });
T("default method key", function() { print(Walked(Walk(["len"])) + "\n"); });
T("integer key", function() { print(Walked(Walk([0])) + "\n"); });
T("key from _get", function() { print(Walked(WalkGet(["v", "extra"])) + "\n"); });
T("_get throws null", function() { print(Walked(WalkGet(["nosuch"])) + "\n"); });
T("_get throws", function() { print(Walked(WalkGet(["thrown"])) + "\n"); });
T("keys only", function() { foreach (k in Walk(["nosuch"])) print(k + "\n"); });
