// Arrays: map, apply, reduce and filter whose callback grows or shrinks the array they walk.
local function show(a) {
    local s = "";
    foreach (i, v in a) s += (i ? " " : "") + (typeof v == "array" ? show(v) : v);
    return "[" + s + "]";
}
local a = [1, 2, 3];
local r = a.map(function(x) { a.append(x * 10); return x; });
print("map append: " + show(r) + " " + show(a) + "\n");
a = [1, 2, 3];
r = a.map(function(x) { a.insert(0, 0); return x; });
print("map insert: " + show(r) + " " + show(a) + "\n");
a = [1, 2, 3];
a.apply(function(x) { a.append(x * 10); return x + 100; });
print("apply append: " + show(a) + "\n");
a = [1, 2, 3];
r = a.filter(function(i, x) { a.append(x * 10); return true; });
print("filter append: " + show(r) + " " + show(a) + "\n");
a = [1, 2, 3];
r = a.reduce(function(p, c) { a.append(c * 10); return p + c; });
print("reduce append: " + r + " " + show(a) + "\n");
