// What collectgarbage() counts: walking the unreachable objects from the newest on, each one still
// there when the walk reaches it lets go of what it holds and counts; those it freed do not. So a
// ring counts once whichever way it turns, a child made after its parent counts beside it, one
// made before does not. Cycles made through native calls are freed like the others.
collectgarbage();
{ local a = {}, b = {}, c = {}; a.n <- b; b.n <- c; c.n <- a; a = b = c = null; }
print("ring of three: " + collectgarbage() + "\n");
{ local a = {}, b = {}, c = {}; a.n <- c; c.n <- b; b.n <- a; a = b = c = null; }
print("ring turning back: " + collectgarbage() + "\n");
{ local a = {}, b = {}, c = {}, d = {}; a.n <- b; b.n <- c; c.n <- d; d.n <- a; a = b = c = d = null; }
print("ring of four: " + collectgarbage() + "\n");
{ local a = {}, b = {}; a.a <- a; a.b <- b; b.a <- a; b.b <- b; a = b = null; }
print("two that hold each other and themselves: " + collectgarbage() + "\n");
{ local a = {}; a.me <- a; a.c <- {}; a.d <- [1, 2]; a = null; }
print("children made after: " + collectgarbage() + "\n");
{ local c = {}; local a = {}; a.me <- a; a.c <- c; a = c = null; }
print("child made before: " + collectgarbage() + "\n");
{ local a = {}; a.me <- a; local b = {}; b.me <- b; a = b = null; }
print("two rings: " + collectgarbage() + "\n");
{ local a = {}; a.me <- a; local b = {}; b.me <- b; a.b <- b; a = b = null; }
print("ring holding a newer ring: " + collectgarbage() + "\n");
{ local a = {}; a.me <- a; local b = {}; b.me <- b; b.a <- a; a = b = null; }
print("ring holding an older ring: " + collectgarbage() + "\n");
{ local h = {}; for (local i = 0; i < 5; i++) { local s = {}; s.h <- h; h[i] <- s; s = null; } h = null; }
print("star: " + collectgarbage() + "\n");
{ local a = [0], b = [0]; a[0] = b; b[0] = a; a = b = null; }
print("arrays: " + collectgarbage() + "\n");
{ local C = class { x = null }; local i = C(); i.x = i; C = i = null; }
print("instance holding itself: " + collectgarbage() + "\n");
{ local a = []; a.append(a); a = null; }
print("append: " + collectgarbage() + "\n");
{ local a = {}; a.rawset("me", a); a = null; }
print("rawset: " + collectgarbage() + "\n");
{ local a = [0]; a[0] = a; a = null; }
print("index: " + collectgarbage() + "\n");
print("nothing left: " + collectgarbage() + "\n");
