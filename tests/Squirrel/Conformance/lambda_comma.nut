// A lambda's body is one expression: a comma after it separates list items, slots and arguments.
function two(a, b) { return a(b); }
local list = [@(x) x + 1, @(x) x * 2, 3];
print(list.len() + " " + list[0](1) + " " + list[1](5) + "\n");
local t = { f = @(x) x - 1, g = 7 };
print(t.len() + " " + t.f(1) + " " + t.g + "\n");
print(two(@(x) x * 10, 4) + "\n");
local n = (@(a, b) a + b)(2, 3);
print(n + "\n");
