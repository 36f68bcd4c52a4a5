// format(): which conversions exist, how long a conversion may be, the order of its checks, and
// how NULs and odd value types are treated.
function T(name, f) { try { local r = f(); print(name + " = [" + r + "] " + r.len() + "\n"); } catch (e) { print(name + " ! " + e + "\n"); } }
// Conversions printf knows but the language does not.
foreach (spec in ["%a", "%A", "%F", "%n", "%p", "%hd", "%ld", "%*d", "%.*f", "%1.1.1f"])
	T(spec, @() format(spec, 1.0));
// Width and precision take two digits at most; flags, width and precision together twenty.
foreach (spec in ["%99d|", "%100d|", "%.99f", "%.100f", "%99.99f", "%123.1f", "%1.123f", "%-0+ #99d|",
                  "%-------------------5d|", "%--------------------5d|", "%---------------99.99f|",
                  "%----------------99.99f|", "%00000000000000000001d", "%000000000000000000001d"])
	T(spec, @() format(spec, 1));
// Every conversion needs its value before it is read, even an invalid one; "%%" needs none.
T("no value", @() format("%"));
T("no value z", @() format("%z"));
T("no value long", @() format("%1234d"));
T("trailing %", @() format("abc%", 1));
T("percent", @() format("%%"));
T("percent odd", @() format("%%%"));
T("cut short", @() format("%5", 1));
// Value types: bool is no integer, integers are floats, floats are cut to integers.
T("bool d", @() format("%d", true));
T("bool c", @() format("%c", false));
T("bool f", @() format("%f", true));
T("float d", @() format("%d|%x|%c", -3.7, 255.9, 65.5));
T("int f", @() format("%f|%e|%g", 3, 3, 3));
T("huge d", @() format("%d", 1e30));
// NULs: a %s value ends at its first NUL, text around conversions keeps them.
T("nul value", @() format("%s|%5s|", "a\x00b", "c\x00d"));
T("nul text", @() format("a\x00b%d", 5));
T("nul char", @() format("%c%c", 0, 65));
