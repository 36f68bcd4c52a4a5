// What a sort comparator may return: numbers only; floats are truncated.
function T(name, f) { try { print(name + ": " + f() + "\n"); } catch (e) print(name + ": ERR " + e + "\n"); }
T("bool", function() { local a = [3,1,2]; a.sort(@(x,y) x > y); return a.len() + " " + a[0] + a[1] + a[2]; });
T("float", function() { local a = [3,1,2]; a.sort(@(x,y) (x - y) * 1.0); return a.len() + " " + a[0] + a[1] + a[2]; });
T("null", function() { local a = [3,1,2]; a.sort(@(x,y) null); return a.len() + " " + a[0] + a[1] + a[2]; });
T("str", function() { local a = [3,1,2]; a.sort(@(x,y) "x"); return a.len() + " " + a[0] + a[1] + a[2]; });
T("throw", function() { local a = [3,1,2]; a.sort(function(x,y) { throw "boo"; }); return a.len() + " " + a[0] + a[1] + a[2]; });
T("mixed", function() { local a = [3,"a",2]; a.sort(); return a.len() + " " + a[0] + a[1] + a[2]; });
T("one", function() { local a = [3]; a.sort(@(x,y) true); return a.len() + " " + a[0]; });
T("two", function() { local a = [3, 1]; a.sort(@(x,y) x <=> y); return a.len() + " " + a[0] + a[1]; });
T("big", function() { local a = [3, 1]; a.sort(@(x,y) 5000000000); return a.len() + " " + a[0] + a[1]; });
