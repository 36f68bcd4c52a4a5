// A NaN is a table key like any other float (keys compare by stored bits), and a float index
// that misses an array or a string is named as written in the error.
local nan = 0.0 / 0.0;
local t = {};
t[nan] <- "a";
print(t[nan] + " " + (nan in t) + " " + t.len() + "\n");
t[nan] <- "b";
t[sqrt(-1)] <- "c";
print(t.len() + " " + t.rawget(nan) + "\n");
delete t[nan];
print(t.len() + " " + (nan in t) + "\n");
local u = {[nan] = 1};
u.rawset(nan, 2);
print(u.len() + " " + u[nan] + "\n");
foreach (k, v in u) print(typeof k + " " + v + "\n");
foreach (key in [5.5, -0.5, 1e30, nan, 7]) {
    try { print([1][key] + "\n"); } catch (e) { print(e + "\n"); }
    try { local a = [1]; a[key] = 2; print(a[0] + "\n"); } catch (e) { print(e + "\n"); }
    try { print("ab"[key] + "\n"); } catch (e) { print(e + "\n"); }
}
