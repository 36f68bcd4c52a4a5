// The constructor an instantiation runs: added after instances exist, inherited, overridden, not a function.
class A { x = 1; }
local a = A(); print(a.x + "\n");
A.constructor <- function(v) { x = v * 2; }
print(A(5).x + "\n");
class B extends A { function f() { return x; } }
print(B(7).f() + "\n");
class C extends A { constructor(v) { base.constructor(v); x += 1; } }
print(C(3).x + "\n");
class D { }; D.constructor <- 5;
try { print(D().constructor + "\n"); } catch (e) print("E " + e + "\n");
class G { constructor() { yield 1; } }
try { print(typeof G() + "\n"); } catch (e) print("E " + e + "\n");
class H { }; H.constructor <- function() { ::print("late ctor\n"); }
H();
