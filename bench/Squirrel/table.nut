local t = {};
for (local i = 0; i < 1000000; i++) t["k" + i] <- i;
local s = 0;
foreach (k, v in t) s += v;
