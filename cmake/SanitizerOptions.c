/* Defaults of the sanitizer runtimes, linked into every program and module of a sanitizer build,
 * so that the test programs and the server they start behave the same however they are run:
 * undefined behaviour stops the process like a memory error does, with the stack that led to it.
 * The environment's ASAN_OPTIONS and UBSAN_OPTIONS still add to these. */

const char* __ubsan_default_options(void)
{
	return "halt_on_error=1:print_stacktrace=1:suppressions=" TALVEX_SANITIZER_SUPPRESSIONS;
}
