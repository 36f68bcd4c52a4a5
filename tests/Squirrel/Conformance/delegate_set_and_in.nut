// Assigning to a table: a slot that one of its delegates holds is assigned there, else the _set
// of its delegate runs. `in` looks only at what the value itself holds.
local root = { y = 2 };
local mid = { m = 3 }.setdelegate(root);
local t = { x = 1 }.setdelegate(mid);
t.y = 7;
t.m = 8;
print(root.y + " " + mid.m + " " + t.rawin("y") + " " + t.rawin("m") + "\n");
try { t.q = 1; } catch (e) print("missing: " + e + "\n");
local withSet = { w = 1 }.setdelegate({ _set = function(k, v) { print("_set " + k + " " + v + "\n"); } });
local outer = {}.setdelegate(withSet);
outer.w = 9;
outer.nn = 4;
print(withSet.w + " " + ("nn" in outer) + "\n");
local cases = [
    ["own slot", @() "x" in t], ["delegate slot", @() "y" in t], ["default method of table", @() "len" in t],
    ["_get target", @() "magic" in {}.setdelegate({ _get = @(k) 7 })],
    ["array index", @() 0 in [1]], ["array end", @() 1 in [1]], ["array negative", @() -1 in [1]],
    ["array float", @() 0.5 in [1]], ["array method", @() "len" in []],
    ["string index", @() 2 in "abc"], ["string end", @() 3 in "abc"], ["string negative", @() -3 in "abc"],
    ["string before start", @() -4 in "abc"], ["string method", @() "slice" in "abc"],
    ["integer", @() 1 in 5], ["null", @() "a" in null],
];
foreach (c in cases) print(c[0] + ": " + c[1]() + "\n");
// a varargs function lists its varargs array as a parameter
foreach (f in [function(a, ...) {}, @(...) 0, function(a, b = 1) {}])
    print(f.getinfos().parameters.reduce(@(x, y) x + " " + y) + "\n");
