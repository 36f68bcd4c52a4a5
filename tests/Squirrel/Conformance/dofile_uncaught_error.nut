// A script run by dofile raises an error it does not catch: the report shows its frames and their
// locals (its main frame's too) above the caller's, once where it is raised and once where dofile's
// caller lets it go.
local z = 5;
function run()
{
	local q = 2;
	return dofile("dofile_uncaught_error.inc");
}
run();
