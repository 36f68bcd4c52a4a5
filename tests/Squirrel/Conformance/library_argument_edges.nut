// Library functions at the edges of their arguments: bases strtoll does not know, blob sizes, vararg parameters.
foreach (t in [["10", 37], ["abc", 1], ["", 37], ["-5", 100], ["5", -9223372036854775807 - 1], ["1e5", 37], ["1.5", 37], ["0x10", 0], ["010", 0], ["z", 36], ["1e2", 13], ["1e2", 14]]) {
  try { print(t[0] + " base " + t[1] + ": " + t[0].tointeger(t[1]) + "\n"); } catch (e) { print(t[0] + " base " + t[1] + ": " + e + "\n"); }
}
foreach (i, make in [@() blob(10), @() blob(10, 3), @() blob(3, 10), @() blob(10, "x"), @() blob(10, null), @() blob(-1, 5), @() blob(10, 3, 4), @() blob()]) {
  try { print("blob " + i + ": len " + make().len() + "\n"); } catch (e) { print("blob " + i + ": " + e + "\n"); }
}
local q = blob(8, 3);
q.writen(7, 'i');
q.seek(0);
print(q.len() + " " + q.readn('i') + "\n");
function show(f) {
  local i = f.getinfos(), s = i.name + ":";
  foreach (p in i.parameters) s += " " + p;
  print(s + " varargs " + i.varargs + " defparams " + i.defparams.len() + "\n");
}
function v(...) { return vargv.len(); }
function w(a, b, ...) { return vargv.len(); }
function d(a, b = 2) { return a + b; }
show(v);
show(w);
show(d);
local lambda = @(...) 0;
print((lambda.getinfos().name == null) + "\n");
local function named(x, ...) { return x; }
show(named);
show(callee());
show(compilestring("return 1", "chunk"));
