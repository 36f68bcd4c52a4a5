// Math library: the C runtime's routines on Squirrel numbers, RAND_MAX and PI.
#pragma once

#include <squirrel.h>

// Expects the table to register into on top of the stack.
SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);
