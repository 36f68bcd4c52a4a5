#pragma once

#include <cstddef>
#include <cstdint>

// SipHash-1-3 under a key drawn once per process, for the hashes that whoever supplies the keys
// (a script, a client's packet) must not be able to steer: the language's own key hash places
// keys predictably, and a table or string table that hostile keys fill along one chain or run
// would cost time quadratic in their number.
uint64_t SqKeyedHash(const void* data, size_t len);
// The same for two words (a table key's type and bits).
uint64_t SqKeyedHash(uint64_t a, uint64_t b);
