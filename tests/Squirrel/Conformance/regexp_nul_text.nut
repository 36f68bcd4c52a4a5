// The regexp class reads a pattern up to its first NUL, and a text from where the search starts up
// to the first NUL after it; positions still count from the text's beginning.
function R(m) { return m == null ? "none" : m.begin + "-" + m.end; }
print(regexp("a").match("a\0b") + " " + regexp("a").match("a\0") + " " + regexp("a").match("\0a") + "\n");
print(regexp("a\0b").match("a") + " " + regexp("a\0b").match("a\0b") + " " + regexp("x\0(").subexpcount() + "\n");
print(R(regexp("b").search("a\0b")) + " " + R(regexp("a").search("a\0b")) + " " + R(regexp(".*").search("ab\0cd")) + "\n");
print(R(regexp("b").search("a\0bab", 2)) + " " + R(regexp("b").search("a\0bab", 3)) + " " + R(regexp("b").search("a\0b", 1)) + "\n");
print(R(regexp("b$").search("ab\0c")) + " " + R(regexp("^c").search("ab\0c", 3)) + " " + R(regexp("b").search("\0\0\0b", 5)) + "\n");
local c = regexp("(a)(.*)").capture("ab\0cd");
foreach (x in c) print(R(x) + " ");
print("\n");
c = regexp("(c)(.*)").capture("ab\0cd\0e", 3);
foreach (x in c) print(R(x) + " ");
print("\n");
print((regexp("(b)").capture("a\0b") == null) + "\n");
