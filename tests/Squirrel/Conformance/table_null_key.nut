// null as a key: never found, never stored; an assignment at null passes silently only where null's node is free.
local t = {a = 1};
try { print("get: " + t[null] + "\n"); } catch (e) { print("get err: " + e + "\n"); }
print("in: " + (null in t) + "\n");
print("rawin: " + t.rawin(null) + "\n");
try { t[null] = 5; print("set ok\n"); } catch (e) { print("set err: " + e + "\n"); }
try { print("get2: " + t[null] + "\n"); } catch (e) { print("get2 err: " + e + "\n"); }
print("in2: " + (null in t) + " len " + t.len() + "\n");
try { print("rawget: " + t.rawget(null) + "\n"); } catch (e) { print("rawget err: " + e + "\n"); }
try { t.rawset(null, 3); print("rawset ok\n"); } catch (e) { print("rawset err: " + e + "\n"); }
try { t[null] <- 5; print("newslot ok\n"); } catch (e) { print("newslot err: " + e + "\n"); }
try { delete t[null]; print("delete ok\n"); } catch (e) { print("delete err: " + e + "\n"); }
try { t.rawdelete(null); print("rawdelete ok\n"); } catch (e) { print("rawdelete err: " + e + "\n"); }
local u = {}; for (local i = 0; i < 8; i++) u[i * 4] <- i;
try { u[null] = 5; print("set2 ok\n"); } catch (e) { print("set2 err: " + e + "\n"); }
local s = ""; foreach (k, v in u) s += k + " "; print(s + "\n");
class C { x = 1 }
try { C[null] <- 1; print("class newslot ok\n"); } catch (e) { print("class newslot err: " + e + "\n"); }
try { print(C[null]); } catch (e) { print("class get err: " + e + "\n"); }
local c = C();
try { c[null] = 1; print("inst set ok\n"); } catch (e) { print("inst set err: " + e + "\n"); }
try { print(c[null]); } catch (e) { print("inst get err: " + e + "\n"); }
print("inst in: " + (null in c) + "\n");
local w = {b = 1};
try { w[null] = 5; print("set free ok\n"); } catch (e) { print("set free err: " + e + "\n"); }
try { print("get free: " + w[null] + "\n"); } catch (e) { print("get free err: " + e + "\n"); }
print("in free: " + (null in w) + " " + w.rawin(null) + " len " + w.len() + "\n");
s = ""; foreach (k, v in w) s += k + "=" + v + " "; print(s + "\n");
w.c <- 2; w.d <- 3; w.e <- 4;
s = ""; foreach (k, v in w) s += k + "=" + v + " "; print(s + "\n");
