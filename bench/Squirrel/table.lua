local t = {}
for i = 0, 999999 do t["k" .. i] = i end
local s = 0
for k, v in pairs(t) do s = s + v end
