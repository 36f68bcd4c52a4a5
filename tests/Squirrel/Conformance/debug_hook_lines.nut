// Which lines the debug hook's 'l' events name: a block is marked only when it is empty (and not
// when it is an if's branch), a do's mark gives way to its body's first one, and a ';' after a
// statement belongs to it.
local events = [];
function hook(type, src, line, fname) {
  if (type == 'l') events.append(line);
  else events.append(type.tochar() + (fname == null ? "-" : fname));
}
function run(name, f) {
  setdebughook(hook); f(); setdebughook(null);
  local s = name + ":";
  foreach (x in events) s += " " + x;
  print(s + "\n");
  events = [];
}
function firstBlock() {
  {
    local x = 1;
  }
}
function oneLine() { { local x = 1; } }
function empty() {}
function emptyOnTwoLines()
{
}
function nestedBlocks()
{
  {
    {
      local x = 1;
    }
  }
}
function emptyBlocks()
{
  {
  }
  {
    {
    }
  }
  local x = 1; { }
}
function endsInBlock()
{
  local x = 1;
  {
    local y = 2;
  }
}
function nestedFunction()
{
  function inner() { return 1; }
  local f = function() { return 2; }
  f();
}
function loops()
{
  for (local i = 0; i < 2; i++) {
    local x = 1;
  }
  local i = 0;
  while (i++ < 2)
  {
  }
  foreach (k in [1])
  {
  }
}
function ifBranches()
{
  if (true)
  {
  }
  if (false) {} else
  {
  }
  if (true)
    ;
  if (true)
  {
    {
    }
  }
}
function doWhile()
{
  local i = 0;
  do
  {
    {
      i++;
    }
  } while (i < 2);
  do {
    i++;
  } while (i < 4);
  do { ;
    i++;
  } while (i < 6);
  do
  {
  } while (false);
}
function semicolons()
{
  local x = 1;
  ;
  ;
  ;
  local y = 1;
  {
  }
  ;
  local z = 1;
}
function tryAndSwitch()
{
  try
  {
    local x = 1;
  }
  catch (e)
  {
  }
  switch (1)
  {
    case 1:
    {
    }
    default:
  }
}
foreach (f in [firstBlock, oneLine, empty, emptyOnTwoLines, nestedBlocks, emptyBlocks, endsInBlock, nestedFunction,
               loops, ifBranches, doWhile, semicolons, tryAndSwitch])
  run(f.getinfos().name, f);
foreach (src in [";\nlocal x = 1;\n{\n  local y = 2;\n}\n", "{\n  local y = 2;\n}\n", "\n{\n}\n;;\n;\nlocal q = 1\n"]) {
  local chunk = compilestring(src, "chunk");
  run("chunk", chunk);
}
