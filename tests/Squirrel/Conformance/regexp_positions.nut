// regexp: where empty matches are reported, \b and \B from a start offset, escapes, characters a pattern takes literally.
function S(p, s, start) {
  local r = regexp(p).search(s, start);
  return r == null ? "-" : r.begin + "/" + r.end;
}
foreach (p in ["a*", "\\d*", "\\b", "\\B", "a\\b", "\\Ba"]) {
  foreach (s in ["ab", "a b", "aa  bb", ""]) {
    local out = p + " [" + s + "]:";
    for (local i = 0; i <= s.len(); i++) out += " " + S(p, s, i);
    print(out + "\n");
  }
}
// captures still give 0,0 for a group (or a whole match) that is empty
foreach (c in [["b(a*)", "xb", 0], ["(?:x)*", "ab", 1], ["(b*)", "ab", 1]]) {
  local out = c[0] + ":";
  foreach (x in regexp(c[0]).capture(c[1], c[2])) out += " " + x.begin + "," + x.end;
  print(out + "\n");
}
foreach (t in [["\\v", "\v"], ["\\v", "v"], ["[\\v]", "\v"], ["\\t\\n\\r\\f", "\t\n\r\f"], ["[\\t-\\r]+", "\t\v\r"]])
  print(t[0] + " " + regexp(t[0]).match(t[1]) + "\n");
// only printable characters stand for themselves; others must be escaped
foreach (p in ["\t", "a\x01", "[\t]", "[a\x7f]", "(\x01", "a|\x80", "\xe9", "[\x01-z]", "[a-\xe9]", "[ -~]", "\\\xe9", "[\\\x01]", "~ "]) {
  local name = "";
  foreach (ch in p) name += ch >= 32 && ch < 127 ? ch.tochar() : "<" + (ch & 255) + ">";
  try { regexp(p); print(name + " ok\n"); } catch (e) { print(name + " " + e + "\n"); }
}
