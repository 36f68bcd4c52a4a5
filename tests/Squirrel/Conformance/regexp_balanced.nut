// \mXY matches from an X to the Y that balances it (Xs and Ys nest); it needs two different chars.
function M(p, s) {
    try {
        local m = regexp(p).search(s);
        return m == null ? "none" : m.begin + "-" + m.end + ":" + s.slice(m.begin, m.end);
    } catch (e) return "error " + e;
}
local subjects = ["(a(b)c)", "x(y", "a()b", "aaabbb", "((x))y", "(()", "", "f(a, g(b), c) + 1"];
foreach (p in ["\\m()", "a\\m()b", "\\m[]", "\\mab", "\\m()+", "(\\m())", "\\m\\(\\)", "\\w+\\m()", "^\\m()$", "\\m()?x"]) {
    local o = p + ":";
    foreach (s in subjects) o += " " + M(p, s);
    print(o + "\n");
}
foreach (p in ["\\m", "\\m(", "x\\m", "\\m((", "\\maa"]) print(p + ": " + M(p, "(a)") + "\n");
local c = regexp("(\\w+)(\\m())").capture("call f(x, (y)) now");
foreach (x in c) print(x.begin + "-" + x.end + " ");
print("\n");
