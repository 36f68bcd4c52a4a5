#pragma once
#include <inttypes.h>
/*
enum eText { T = "x", };
*/
// line
enum eA : unsigned int;
enum eB { X, Y = 010, Z = 'c' };
