// A value compared with itself is equal without its _cmp being asked, in comparisons and in sort.
class C
{
	v = 0;
	constructor(x) { v = x }
	function _cmp(o)
	{
		print("cmp" + v + o.v + " ");
		return -1;
	}
}
local c = C(1), d = C(2);
print((c < c) + " " + (c <= c) + " " + (c > c) + " " + (c <=> c) + " " + (c >= c) + "\n");
print((c < d) + " " + (c <=> d) + "\n");
local t = {}, u = {};
t.setdelegate({_cmp = function(o) { print("tcmp "); return -1 }});
print((t < t) + " " + (t <=> t) + " " + (t < u) + "\n");

// sort without a comparator never asks an element about itself, so a _cmp that always says
// "less" is not found inconsistent
local a = [C(3), C(1), C(2), C(5)];
try
{
	a.sort();
}
catch (e)
{
	print(e);
}
print("\n");
foreach (x in a)
	print(x.v);
print("\n");
local same = [c, c, c];
same.sort();
print("sorted " + same.len() + "\n");
same.sort(@(x, y) x <=> y);
print("\n");
