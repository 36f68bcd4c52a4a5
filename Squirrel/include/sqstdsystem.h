// System library: environment, commands, clock and dates, file removal and renaming.
#pragma once

#include <squirrel.h>

// Expects the table to register into on top of the stack.
SQRESULT sqstd_register_systemlib(HSQUIRRELVM v);
