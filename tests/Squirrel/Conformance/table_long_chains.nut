// Keys the table's hash cannot tell apart: integers that agree in their low bits, floats with one
// integer part, strings that differ only past the characters the hash reads. Their chains grow
// long, yet foreach visits them in the language's order, through removals, refills and copies.
function show(t)
{
	local s = "";
	local n = 0;
	foreach (k, v in t)
	{
		s += v + " ";
		n++;
	}
	print(n + ": " + s + "\n");
}

local ints = {};
for (local i = 0; i < 300; i++)
	ints[i * 4096] <- i;
show(ints);
for (local i = 0; i < 300; i += 3)
	delete ints[i * 4096];
show(ints);
for (local i = 0; i < 150; i++)
	ints[i * 8192 + 1] <- -i;
show(ints);
for (local i = 0; i < 300; i += 2)
	if ((i * 4096) in ints)
		ints[i * 4096] = "x" + i;
show(ints);
show(clone ints);
for (local i = 0; i < 290; i++)
	if ((i * 4096) in ints)
		delete ints[i * 4096];
show(ints);

local floats = {};
for (local i = 0; i < 200; i++)
	floats[7 + i / 256.0] <- i;
show(floats);
local found = 0;
for (local i = 0; i < 200; i++)
	if ((7 + i / 256.0) in floats && floats[7 + i / 256.0] == i)
		found++;
print("found " + found + "\n");

local prefix = "";
for (local i = 0; i < 8; i++)
	prefix += "abcdefghij";
local strs = {};
for (local i = 0; i < 250; i++)
	strs[prefix + i] <- i;
show(strs);
for (local i = 0; i < 250; i += 4)
	delete strs[prefix + i];
for (local i = 0; i < 100; i++)
	strs[prefix + "y" + i] <- i;
show(strs);
local mixed = {};
for (local i = 0; i < 100; i++)
{
	mixed[i * 1024] <- i;
	mixed[prefix + i] <- i;
	mixed[i * 1024 + 0.5] <- i;
}
show(mixed);
mixed.clear();
for (local i = 0; i < 60; i++)
	mixed[i * 64] <- i;
show(mixed);
