local t = newthread(function(a) { local b = suspend(a); return b; }); t.call(1); t.wakeup(2);
function g() { yield 1; yield 2; } foreach (v in g()) print(v);
