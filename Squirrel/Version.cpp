/*
 * Reports the version number that squirrel.h defines at compile time.
 */
#include "squirrel.h"

SQInteger sq_getversion(void)
{
	return SQUIRREL_VERSION_NUMBER;
}
