// _nexti that throws on its second call: the report shows the loop's locals from the first step,
// and the iterator beside a container held in a local.
class Walk
{
	function _nexti(i)
	{
		if (i == null)
			return "a";
		throw "no more";
	}
	function _get(i) { return i + "!" }
}
local w = Walk();
foreach (k, v in w)
	print(k + " " + v + "\n");
