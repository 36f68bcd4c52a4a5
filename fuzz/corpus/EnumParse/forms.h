enum E : uint8_t { A = 4, B, C = A, D = 0x9, };
