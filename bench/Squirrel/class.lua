local Point = {}
Point.__index = Point
function Point.new(v) return setmetatable({x = v}, Point) end
function Point:get() return self.x end
local s = 0
for i = 0, 1999999 do local p = Point.new(i) s = s + p:get() end
