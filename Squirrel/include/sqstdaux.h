// Default compiler and runtime error handlers that report through the VM's error print function.
#pragma once

#include <squirrel.h>

void sqstd_seterrorhandlers(HSQUIRRELVM v);
void sqstd_printcallstack(HSQUIRRELVM v);
