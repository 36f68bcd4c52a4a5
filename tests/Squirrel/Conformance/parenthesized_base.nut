// `base.f()` calls the base class's f with this instance; `(base)` is the base class as a plain
// value, so `(base).f()` calls f with the class itself as this.
class B { x = 1; function f() { return typeof this; } }
class A extends B {
	x = 5;
	function g() { return base.f(); }
	function h() { return (base).f(); }
	function k() { local b = (base); return typeof b; }
	function m() { return (base).x; }
}
print(A().g() + "\n");
print(A().h() + "\n");
print(A().k() + "\n");
print(A().m() + "\n");
