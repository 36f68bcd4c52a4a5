// A loop over an instance whose class has no _nexti stops at once; its key and value were never set,
// even where an earlier loop's registers held values.
class Plain
{
	x = 1;
}
local seen = 0;
foreach (k, v in [10, 20])
	seen += v;
print(seen + "\n");
foreach (k, v in Plain())
	print("never\n");
