// Where the grammar is looser or stricter than it looks: statement ends, separators, call
// arguments without commas, number literals followed by dots, and the result of a postfix ++.
local cases = [
  // a statement of a list or of an if needs ';', a line break or '}' after it unless it ended
  // with '}' or ';'; bodies of loops, try, catch and functions do not
  "try x <- 1 catch (e) {} print(x)",
  "try print(1); catch (e) {}",
  "do print(1) while (0)",
  "do print(1); while (0)",
  "do {} while (0) print(2)",
  "do const X = 1; while (0)",
  "try while (0) print(1) catch (e) {}",
  "try if (1) print(1) else print(2) catch (e) {}",
  "try if (0) {} else x <- {}\n; catch (e) {}",
  "try if (0) {} else {}\n; catch (e) {}",
  "if (1) print(1) else print(2)",
  "if (1) print(1); else print(2)",
  "if (1) {} ; else print(2)",
  "if (1) {}\n; else print(2)",
  "if (1) x <- {}\n; else print(2)",
  "if (1) ;\n; else print(2)",
  "if (1) print(1);\n; else print(2)",
  "local t = {} print(t.len())",
  "local f = function() {} f() print(2)",
  "local f = function() return 5; print(f())",
  "print([function() print(1), 2].len())",
  "class A { function f() print(1) x = 1 }",
  "switch (1) { case 1: print(1) default: print(2) }",
  "const C = 1 print(C)",
  "class C {}", // the constant above was never declared
  "local x = 1 + 2 /*\n*/ print(x)",
  "while (1) { do break; while (0) }",
  // separators
  "class C { a = 1, b = 2 }",
  "class C { a = 1; b = 2; }",
  "class C { a = 1;; b = 2 }",
  "local t = {a = 1 b = 2}",
  "local t = {a = 1; b = 2}",
  "local a = [1 2 3]",
  "enum E {A B C}",
  "function f(a b) {}",
  "function f(a = 1 b = 2) {}",
  "function f(a ...) {}",
  "f(1,)",
  "f(,1)",
  // a character no rule takes is a token of its own; control characters are refused
  "x = $",
  "x = 1 \\ 2",
  "x = \x01",
  "x = 1;\v",
];
foreach (i, src in cases) {
  try { compilestring(src, "c" + i); print(i + " ok\n"); } catch (e) print(i + " error: " + e + "\n");
}

function show(...) {
  local s = "";
  foreach (v in vargv) s += v + ",";
  print(s + "\n");
}
show(1 2);
show(1, 2 3);
show(1 -2);
show("a" "b");
show(1 +2 *3 4);
show(1
  2);
show("x" [0]);

// a number takes every following digit, '.' and exponent: "65.0." is 65.0, then a name follows
foreach (src in ["show(65.0.tochar())", "show(1..2)", "show(1.2.3)", "show(1.e5)", "show(1.x)", "show(0x10.tostring())",
                 "show(65 .tochar())", "show(0x1.)", "show(.5)", "show(1.e+)", "show(012.5)"]) {
  try { compilestring(src)(); } catch (e) print(src + ": " + e + "\n");
}

// escapes \u and \U both take up to eight hex digits; past the last code point they write nothing
foreach (s in ["a\u0041b", "a\u0000b", "a\u00e9", "a\U0001F600", "a\U00110000b", "a\u123456b", "\x41G"]) {
  local o = "";
  foreach (c in s) o += c + " ";
  print(o + "\n");
}
