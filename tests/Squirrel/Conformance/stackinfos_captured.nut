// getstackinfos(level).locals lists the variables a closure captured from enclosing functions, with
// their current values, beside the locals live at the frame's position; a local hides a captured
// variable of the same name.
function Keys(t) {
    local ks = [];
    foreach (k, v in t) ks.push(k + "=" + (typeof v == "integer" || typeof v == "string" ? v : typeof v));
    ks.sort();
    local o = "";
    foreach (k in ks) o += k + " ";
    return o;
}
local a = 1, b = "bee";
local reads = function(x) { local y = a; return Keys(getstackinfos(1).locals); };
print(reads(5) + "\n");
local passesOn = function(x) { local y = 2; local h = function() { return b + y; }; return Keys(getstackinfos(1).locals); };
print(passesOn(5) + "\n");
local writes = function(x) { b = "changed"; return Keys(getstackinfos(1).locals); };
print(writes(5) + "\n");
local both = function(x) { local r = function() { return a + b; }; return Keys(getstackinfos(1).locals); };
print(both(5) + "\n");
local counter = 0;
local counts = function() { counter++; return Keys(getstackinfos(1).locals); };
print(counts() + counts() + "\n");
local shadowed = function() { local s = a; local a = "inner"; return Keys(getstackinfos(1).locals); };
print(shadowed() + "\n");
function outer() {
    local kept = "outer's";
    return function(p) {
        local q = p + 1;
        [0].apply(function(x) { ::print(Keys(getstackinfos(1).locals) + "\n"); return kept + q; });
        return Keys(getstackinfos(1).locals);
    };
}
print(outer()(1) + "\n");
function scopes() {
    local a1 = 1;
    { local inner = 5; ::print(Keys(getstackinfos(1).locals) + "\n"); }
    foreach (k, v in [7]) ::print(Keys(getstackinfos(1).locals) + "\n");
    try { throw "x"; } catch (ex) ::print(Keys(getstackinfos(1).locals) + "\n");
    local after = 2;
    return Keys(getstackinfos(1).locals);
}
print(scopes() + "\n");
