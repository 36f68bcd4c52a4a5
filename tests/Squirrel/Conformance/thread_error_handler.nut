// A handler set with seterrorhandler sees errors a thread leaves uncaught (call, wakeup and
// wakeupthrow); wakeupthrow(error, false) keeps the error from its caller.
seterrorhandler(function(e) { print("handler: " + e + "\n"); });
function T(name, f) { try { local r = f(); print(name + " = " + (r == null ? "null" : r) + "\n"); } catch (e) { print(name + " ! " + e + "\n"); } }
T("call", @() newthread(function() { throw "in call"; }).call());
local t = newthread(function() { suspend(1); throw "after wakeup"; });
t.call();
T("wakeup", @() t.wakeup());
local t2 = newthread(function() { suspend(1); return 2; });
t2.call();
T("wakeupthrow", @() t2.wakeupthrow("thrown in"));
local t3 = newthread(function() { suspend(1); return 2; });
t3.call();
T("wakeupthrow kept", @() t3.wakeupthrow("kept", false));
T("status", @() t3.getstatus());
local t4 = newthread(function() { try { suspend(1); } catch (e) { return "caught " + e; } });
t4.call();
T("caught inside", @() t4.wakeupthrow("x"));
T("wakeupthrow type", @() t4.wakeupthrow(1, 2));
