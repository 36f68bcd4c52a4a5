// In `function a::b()` the first name is looked up as a member of `this`, then as a global: a local
// of that name is passed over. `class a.B` takes the local.
::space <- { tag = "global" };
local space = { tag = "local" };
function space::made() { return "made"; }
print("global has it: " + ("made" in ::space) + ", local has it: " + ("made" in space) + "\n");
class space.Made { v = 1; }
print("global has class: " + ("Made" in ::space) + ", local has class: " + ("Made" in space) + "\n");
local onlyLocal = {};
try { function onlyLocal::f() {} print("defined\n"); } catch (e) print("only a local: " + e + "\n");
function outer() {
    local captured = {};
    return function() { function captured::g() {} return "g in captured: " + ("g" in captured); };
}
try { print(outer()() + "\n"); } catch (e) print("only a captured local: " + e + "\n");
local holder = { inside = {} };
holder.define <- function() { function inside::h() { return "h"; } function space::i() { return "i"; } return inside.h() + ::space.i(); };
print(holder.define() + "\n");
local delegated = {}.setdelegate({ fromDelegate = {} });
delegated.define <- function() { function fromDelegate::j() {} return "j in delegate's: " + ("j" in fromDelegate); };
print(delegated.define() + "\n");
class Point { x = 0; }
function Point::describe() { return "point " + x; }
function Point::constructor(ax) { x = ax; }
print(Point(4).describe() + "\n");
