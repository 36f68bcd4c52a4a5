// Threads: suspend() with no value hands the caller the environment of the suspend call, and a
// thread that is suspended or running cannot be called again (the call raises null).
function S(v) { return v == null ? "null" : typeof v == "table" ? "table" : v.tostring(); }
local t = ::newthread(function(a) {
    local w = ::suspend();
    ::print("woken with " + S(w) + "\n");
    w = ::suspend("second");
    ::print("woken with " + S(w) + "\n");
    return a * 2;
});
print("status " + t.getstatus() + "\n");
print("first stop: " + S(t.call(21)) + "\n");
print("status " + t.getstatus() + "\n");
try { t.call(1); print("called again\n"); } catch (e) print("call while suspended: " + S(e) + "\n");
print("status " + t.getstatus() + "\n");
print("second stop: " + S(t.wakeup()) + "\n");
print("result: " + S(t.wakeup("last")) + "\n");
print("status " + t.getstatus() + "\n");
try { t.wakeup(); } catch (e) print("wakeup when idle: " + S(e) + "\n");
print("again: " + S(t.call(5)) + "\n");
local self;
self = ::newthread(function() {
    try { self.call(); } catch (e) ::print("call while running: " + S(e) + "\n");
    try { self.wakeup(); } catch (e) ::print("wakeup while running: " + S(e) + "\n");
    return "done";
});
print(self.call() + "\n");
local t2 = ::newthread(function() { return ::suspend(); });
print("suspend's environment: " + S(t2.call()) + "\n");
