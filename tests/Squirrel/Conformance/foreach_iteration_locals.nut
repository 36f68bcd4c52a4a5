// What the loop's locals hold, as the debug interface shows them, and what the loop walks when its
// container is a local that the body assigns.
function show()
{
	local l = getstackinfos(2).locals;
	local ks = [];
	foreach (k, v in l)
		ks.append(k);
	ks.sort();
	local s = "";
	foreach (k in ks)
	{
		local v = l[k];
		local t = type(v);
		s += " " + k + "=" + (t == "integer" || t == "string" || t == "null" || t == "float" ? v : t);
	}
	print(s + "\n");
}
class Walk
{
	n = 0;
	constructor(n) { this.n = n }
	function _nexti(i) { if (i == null) return "a"; if (i == "a") return "b"; return null }
	function _get(i) { return i + n }
}
function gen() { yield 1; yield 2 }
function mk() { return [7, 8] }

print("array local\n");
local arr = [5, 6];
foreach (v in arr) show();
print("array from a call\n");
foreach (k, v in mk()) show();
print("string local\n");
local s = "xy";
foreach (k, v in s) show();
print("instance local\n");
local w = Walk(1);
foreach (k, v in w) show();
print("instance temporary\n");
foreach (k, v in Walk(2)) show();
print("generator local\n");
local g = gen();
foreach (k, v in g) show();
print("parameter, this and vargv\n");
function inner(p, ...)
{
	foreach (v in p) show();
	foreach (v in vargv) show();
}
inner([1], 2);
print("assigned in the condition\n");
local c;
foreach (v in c = [3]) show();
print("a field and a global\n");
local holder = {f = [4]};
foreach (v in holder.f) show();
::glob <- [9];
foreach (v in glob) show();

print("a local reassigned in the body is walked from then on\n");
local a = [1, 2, 3, 4];
foreach (k, v in a)
{
	print(k + ":" + v + " ");
	if (k == 0)
		a = [10, 20, 30, 40, 50];
}
print("\n");
local b = [1, 2, 3];
foreach (k, v in b)
{
	print(k + ":" + v + " ");
	b = "xyz";
}
print("\n");
local t = [1, 2];
try
{
	foreach (k, v in t)
	{
		print(k + ":" + v + " ");
		t = null;
	}
}
catch (e)
	print(e + "\n");
local tmp = [1, 2];
foreach (k, v in (tmp ? tmp : null))
{
	print(k + ":" + v + " ");
	tmp = null;
}
print("\n");
