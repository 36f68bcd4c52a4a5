// The string library and the string delegate where C strings show through: NULs end texts, bytes
// above 0x7F escape as sign-extended values, and number parsing follows strtol/strtod.
function show(v) {
	if (typeof v == "array") { local s = "["; foreach (i, x in v) s += (i ? "," : "") + show(x); return s + "]"; }
	if (typeof v == "string") return "'" + v + "'";
	return v == null ? "null" : "" + v;
}
function T(name, f) { try { print(name + " = " + show(f()) + "\n"); } catch (e) { print(name + " ! " + e + "\n"); } }
T("split nul text", @() split("a\x00b,c", ","));
T("split nul sep", @() split("a\x00b,c", "\x00"));
T("split ends", @() split(",a,,b,", ","));
T("split empty sep", @() split("abc", ""));
T("escape high", @() escape("\x7f\x80\xa0\xff"));
T("escape low", @() escape("\x00\x01\t\n\"'\\"));
T("find", @() ["hello".find("l"), "hello".find("l", 3), "hello".find("l", 2.5), "hello".find("l", -1)]);
T("find at end", @() ["hello".find("", 4), "hello".find("", 5), "hello".find("o", 5), "".find("")]);
T("find nul", @() ["he\x00llo".find("l"), "hello".find("\x00"), "hello".find("l\x00x")]);
T("slice float", @() ["hello".slice(1.5), "hello".slice(1.9, -1.9), [1, 2, 3].slice(0.5, 2.5)]);
T("case float", @() ["hello".toupper(1.5, 3.5), "HELLO".tolower(-2.5)]);
local texts = ["12", " 12", "12abc", "abc", "", "0x10", "0x1.5", "1e5", "1E5", ".5", "-12", "+12", "1.", "e5", "inf",
               "99999999999999999999", "1e400", "077", "12\x0034", "ff", "1e", "1.5.5", "ABE", "56f0791e"];
local bases = [null, 2, 8, 13, 14, 16, 36, 0, 2.9];
foreach (i, s in texts) {
	local line = i + ":";
	try { line += " f=" + s.tofloat(); } catch (e) { line += " f!" + e; }
	foreach (b in bases) {
		try { line += " " + (b == null ? s.tointeger() : s.tointeger(b)); } catch (e) { line += " !" + e; }
	}
	print(line + "\n");
}
