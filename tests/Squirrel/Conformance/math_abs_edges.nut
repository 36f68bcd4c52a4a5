// abs cuts its argument to a 32-bit int; the smallest one stays negative.
foreach (x in [-2147483648, -2147483649, 2147483648, 4294967295, -4294967297, 9223372036854775807, -9223372036854775807-1, -5, 5, 3000000000, -3000000000, -2.5, 1e10, -1e10]) print(x + " -> " + abs(x) + " " + typeof abs(x) + "\n");
