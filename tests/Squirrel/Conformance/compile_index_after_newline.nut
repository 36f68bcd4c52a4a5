// An index may not start a line: after a value it is neither a new statement nor a table slot.
function T(src)
{
	try
	{
		compilestring(src)();
		print("ok\n");
	}
	catch (e)
		print(e + "\n");
}
T("local a = [1, 2]\nlocal z = a\n[0]");
T("local z = 5\n  [1]");
T("local z = 5 // comment\n[1]");
T("print(1)\n[1].len()");
T("local t = {[1] = 2\n[2] = 3}");
T("local t = {[1] = 2, \n[2] = 3}");
T("local z = [5]\nz\n[0] = 3");
T("local z = [5]\nlocal q = z[\n0]");
T("local f = function() {}\n[1]");
T("local f = @(x) x\nlocal z = f\n(1)");
T("local a = [[1]]\nlocal z = a[0]\n[0]");
T("local t = {a = [1]}\nlocal y = t.a\n[0]");
T("return\n[1]");
