class Point {
    x = 0;
    constructor(v) { x = v; }
    function get() { return x; }
}
local s = 0;
for (local i = 0; i < 2000000; i++) { local p = Point(i); s += p.get(); }
