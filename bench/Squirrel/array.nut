local a = [];
for (local i = 0; i < 3000000; i++) a.append(i);
local s = 0;
foreach (v in a) s += v;
