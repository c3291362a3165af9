#include <crypto/keccak.h>

#include <crypto/keccak_rounds.h>

void KeccakF(uint64_t (&st)[25]) { KeccakRounds(st); }
