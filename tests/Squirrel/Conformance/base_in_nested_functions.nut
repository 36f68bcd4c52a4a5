// `base` is the base class of the class a function was added to: a function made inside a method
// (a closure, a lambda, a local function) belongs to no class, so its base is null.
function T(name, f) { try { print(name + ": " + f() + "\n"); } catch (e) print(name + " ERR: " + e + "\n"); }
class A { v = "a"; function f() { return "A.f"; } function g() { yield "A.g"; } }
class B extends A {
    v = "b";
    function f() { return "B.f>" + base.f(); }
    function viaClosure() { local c = function() { return base.f(); }; return c(); }
    function viaLambda() { return (@() base.f())(); }
    function viaLocalFunction() { local function lf() { return typeof base; } return lf(); }
    function baseOfClosure() { return typeof (function() { return base; })(); }
    function viaGenerator() { foreach (x in base.g()) return x; }
    function g() { yield typeof base; }
}
local b = B();
T("method", @() b.f());
T("closure in a method", @() b.viaClosure());
T("lambda in a method", @() b.viaLambda());
T("local function in a method", @() b.viaLocalFunction());
T("typeof base in a closure", @() b.baseOfClosure());
T("base's generator", @() b.viaGenerator());
T("generator method", function() { foreach (x in b.g()) return x; });
B.added <- function() { return "added>" + base.f(); };
T("function added to the class later", @() b.added());
local loose = function() { return typeof base; };
T("plain function", @() loose());
