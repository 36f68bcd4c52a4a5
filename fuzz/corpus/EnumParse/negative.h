/* Two enums mixing implicit and explicit values; B follows A as 2. */
enum E { A = 1, B };
/* C takes 0; D is negative. */
enum F { C, D = -1 };
