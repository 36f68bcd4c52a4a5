// What the debug interface lists as locals inside foreach loops: the loop variables, and the
// unnamed key as @INDEX@ (counting a generator's values too); no other hidden registers.
function show(tag) {
    local names = [];
    foreach (k, v in getstackinfos(2).locals)
        names.append(k + "=" + (typeof v == "integer" || typeof v == "string" ? v : typeof v));
    names.sort();
    print(tag + ": " + names.reduce(@(a, b) a + " " + b) + "\n");
}
function loops() {
    foreach (x in [7, 8]) show("array");
    foreach (k, x in {a = 1}) show("table");
    local y = 3;
    foreach (i, c in "ab") { local inner = 1; show("string"); }
    for (local j = 0; j < 1; j++) show("for");
    try { throw "e"; } catch (ex) { show("catch"); }
    switch (y) { case 3: show("switch"); }
    foreach (x in [1]) foreach (z in [2]) show("nested");
    show("after");
}
loops();
function numbers() { yield "a"; yield "b"; }
function overGenerator() { foreach (v in numbers()) show("generator"); }
overGenerator();
