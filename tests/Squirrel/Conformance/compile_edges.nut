// Which sources compile and what they return, and the texts of compile errors.
local cases = [
  "return 0x;", "return 1.2.3;", "return 09;", "return 08.5;", "return 012;", "return 019;",
  "return 1.5.e3;", "return 3e2.5;", "return 1..2;", "return 5.;", "return 00;", "return 1e;", "return 1e+;",
  "return 0x1g;", "return 0x.5;", "return 0xFFFFFFFFFFFFFFFF;", "return 0x10000000000000000;",
  "return 07777777777777777777777;", "return 99999999999999999999;", "return 9223372036854775808;",
  "return 'a';", "return '\\x41';", "return '';", "return 'ab';", "return '\\n\\n';",
  "local rawcall = 1; return rawcall;", "local delegate = 2; return delegate;", "local vargc = 3; return vargc;",
  "local parent = 4; return parent;", "return {rawcall = 5}.rawcall;",
  "function f(a = 1, ...) {}", "function f(...) {} return 1;", "function f(a, b = 1, c) {}",
  "enum E {A} return E.A;", "enum E {A} return E;", "enum E {A} local t = E;", "enum E {A} return E.B;",
  "enum E {A} return E.constructor;", "enum E {A = 1, B} return E.B;",
  "const C = {}; return C;", "const C = -1.5; return C;", "const C = - -2; return C;", "const C = -\"s\";",
  "const C = -true;", "const C = -0.0; return 1 / C;", "return 1 / -0.0;", "return -(0.0);",
  "class {x = 1}", "class { x }", "class 5 {}", "local x; class x {}", "class A() {}", "class (A) {}",
  "local A = {}; class A.B {} return typeof A.B;", "class ::A {} return typeof A;",
  "class this.Q {} return typeof Q;", "class A[1] {}",
  "base = 1;", "base <- 1;", "base += 1;", "base.x = 1;", "base.x++;", "delete base.x;",
  "local a = {}; return delete a;", "return delete 1;", "return 1 = 2;", "return ++1;"
];
foreach (i, src in cases) {
  local f;
  try { f = compilestring(src, "c" + i); } catch (e) { print(i + " error: " + e + "\n"); continue; }
  try { local r = f(); print(i + " ok " + (r == null ? "null" : r) + "\n"); } catch (e) print(i + " raised: " + e + "\n");
}
