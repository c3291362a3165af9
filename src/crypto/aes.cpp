/*
 * Encrypts and decrypts 16-byte blocks with AES at three key sizes, and builds CBC with optional
 * padding on the 256-bit one. LoadBytes spreads a block over eight bit planes, the round steps
 * work on the planes with word logic, and SaveBytes gathers the bytes again. An init function must
 * fill a context first, because encryption reads its round keys forwards and decryption reads the
 * same ones backwards. CBCEncrypt and CBCDecrypt hold the chaining and padding logic; the CBC
 * classes supply them with the key, the IV and the padding flag.
 */
#include <crypto/aes.h>

#include <support/cleanse.h>

#include <climits>
#include <cstring>

namespace {

/** Puts the 8 bits of byte into position (row r, column c) of the state. */
void LoadByte(AES_state* s, unsigned char byte, int r, int c)
{
    // Bits are only ORed in, so the target position must be zero beforehand. Byte 0x05 at row 1,
    // column 2 sets bit 6 in slice[0] and slice[2].
    for (int b = 0; b < 8; ++b) {
        s->slice[b] |= uint16_t(((byte >> b) & 1) << (r * 4 + c));
    }
}

// Input bytes run down the columns, while bit positions run along the rows: data16[1] is row 1,
// column 0 and lands on bit 4, data16[4] lands on bit 1.
void LoadBytes(AES_state* s, const unsigned char* data16)
{
    for (int b = 0; b < 8; ++b) s->slice[b] = 0;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) LoadByte(s, *(data16++), r, c);
    }
}

// Visits positions in the same column-first order as LoadBytes, so the two cancel out.
void SaveBytes(unsigned char* data16, const AES_state* s)
{
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            unsigned char v = 0;
            for (int b = 0; b < 8; ++b) v |= ((s->slice[b] >> (r * 4 + c)) & 1) << b;
            *(data16++) = v;
        }
    }
}

/** The S-box on all 16 bytes at once, as a fixed Boolean circuit (34 AND gates):
 *  the multiplicative inverse in GF(2^8) followed by the affine map. U0 and S0
 *  are the most significant bit planes. */
void SubBytes(AES_state* s)
{
    const uint16_t U0 = s->slice[7], U1 = s->slice[6], U2 = s->slice[5], U3 = s->slice[4];
    const uint16_t U4 = s->slice[3], U5 = s->slice[2], U6 = s->slice[1], U7 = s->slice[0];

    // Top linear layer.
    const uint16_t T1 = U0 ^ U3, T2 = U0 ^ U5, T3 = U0 ^ U6, T4 = U3 ^ U5, T5 = U4 ^ U6;
    const uint16_t T6 = T1 ^ T5, T7 = U1 ^ U2, T8 = U7 ^ T6, T9 = U7 ^ T7, T10 = T6 ^ T7;
    const uint16_t T11 = U1 ^ U5, T12 = U2 ^ U5, T13 = T3 ^ T4, T14 = T6 ^ T11, T15 = T5 ^ T11;
    const uint16_t T16 = T5 ^ T12, T17 = T9 ^ T16, T18 = U3 ^ U7, T19 = T7 ^ T18, T20 = T1 ^ T19;
    const uint16_t T21 = U6 ^ U7, T22 = T7 ^ T21, T23 = T2 ^ T22, T24 = T2 ^ T10, T25 = T20 ^ T17;
    const uint16_t T26 = T3 ^ T16, T27 = T1 ^ T12;
    const uint16_t D = U7;

    // Non-linear middle: the inversion.
    const uint16_t M1 = T13 & T6, M2 = T23 & T8, M3 = T14 ^ M1, M4 = T19 & D, M5 = M4 ^ M1;
    const uint16_t M6 = T3 & T16, M7 = T22 & T9, M8 = T26 ^ M6, M9 = T20 & T17, M10 = M9 ^ M6;
    const uint16_t M11 = T1 & T15, M12 = T4 & T27, M13 = M12 ^ M11, M14 = T2 & T10, M15 = M14 ^ M11;
    const uint16_t M16 = M3 ^ M2, M17 = M5 ^ T24, M18 = M8 ^ M7, M19 = M10 ^ M15, M20 = M16 ^ M13;
    const uint16_t M21 = M17 ^ M15, M22 = M18 ^ M13, M23 = M19 ^ T25, M24 = M22 ^ M23, M25 = M22 & M20;
    const uint16_t M26 = M21 ^ M25, M27 = M20 ^ M21, M28 = M23 ^ M25, M29 = M28 & M27, M30 = M26 & M24;
    const uint16_t M31 = M20 & M23, M32 = M27 & M31, M33 = M27 ^ M25, M34 = M21 & M22, M35 = M24 & M34;
    const uint16_t M36 = M24 ^ M25, M37 = M21 ^ M29, M38 = M32 ^ M33, M39 = M23 ^ M30, M40 = M35 ^ M36;
    const uint16_t M41 = M38 ^ M40, M42 = M37 ^ M39, M43 = M37 ^ M38, M44 = M39 ^ M40, M45 = M42 ^ M41;
    // M37 to M40 are the inverse, in the subfield GF(2^4), of the value in M20 to M23. The 18
    // products from here on multiply it and its sums by the same T signals that fed M1 to M15,
    // which lifts the result back to GF(2^8).
    const uint16_t M46 = M44 & T6, M47 = M40 & T8, M48 = M39 & D, M49 = M43 & T16, M50 = M38 & T9;
    const uint16_t M51 = M37 & T17, M52 = M42 & T15, M53 = M45 & T27, M54 = M41 & T10, M55 = M44 & T13;
    const uint16_t M56 = M40 & T23, M57 = M39 & T19, M58 = M43 & T3, M59 = M38 & T22, M60 = M37 & T20;
    const uint16_t M61 = M42 & T1, M62 = M45 & T4, M63 = M41 & T2;

    // Bottom linear layer, with the affine constant folded in as inversions.
    const uint16_t L0 = M61 ^ M62, L1 = M50 ^ M56, L2 = M46 ^ M48, L3 = M47 ^ M55, L4 = M54 ^ M58;
    const uint16_t L5 = M49 ^ M61, L6 = M62 ^ L5, L7 = M46 ^ L3, L8 = M51 ^ M59, L9 = M52 ^ M53;
    const uint16_t L10 = M53 ^ L4, L11 = M60 ^ L2, L12 = M48 ^ M51, L13 = M50 ^ L0, L14 = M52 ^ M61;
    const uint16_t L15 = M55 ^ L1, L16 = M56 ^ L0, L17 = M57 ^ L1, L18 = M58 ^ L8, L19 = M63 ^ L4;
    const uint16_t L20 = L0 ^ L1, L21 = L1 ^ L7, L22 = L3 ^ L12, L23 = L18 ^ L2, L24 = L15 ^ L9;
    const uint16_t L25 = L6 ^ L10, L26 = L7 ^ L9, L27 = L8 ^ L10, L28 = L11 ^ L14, L29 = L11 ^ L17;

    s->slice[7] = L6 ^ L24;
    // The inverted planes 0, 1, 5 and 6 are the set bits of 0x63. For a zero byte every T, M and L
    // bit is 0, so the result is 0x63.
    s->slice[6] = ~(L16 ^ L26);
    s->slice[5] = ~(L19 ^ L28);
    s->slice[4] = L6 ^ L21;
    s->slice[3] = L20 ^ L22;
    s->slice[2] = L25 ^ L29;
    s->slice[1] = ~(L13 ^ L27);
    s->slice[0] = ~(L6 ^ L23);
}

/** The inverse of the S-box's affine map, on every byte. */
void InvAffine(AES_state* s)
{
    // Each output plane needs three old planes, so results collect in t before the state is
    // overwritten. Byte 0x63 maps to 0.
    uint16_t t[8];
    for (int i = 0; i < 8; ++i) {
        t[i] = s->slice[(i + 2) % 8] ^ s->slice[(i + 5) % 8] ^ s->slice[(i + 7) % 8];
    }
    // The constant 0x05: bits 0 and 2.
    t[0] = ~t[0];
    t[2] = ~t[2];
    std::memcpy(s->slice, t, sizeof(t));
}

/** Inverse S-box = A^-1 o S o A^-1, with A the affine map: since S(x) = A(x^-1),
 *  A^-1(S(y)) is the inverse of y, and the inverse S-box is inv(A^-1(x)). */
void InvSubBytes(AES_state* s)
{
    // Traced for 0x63: the first InvAffine gives 0, SubBytes gives 0x63, and the second InvAffine
    // gives 0, the byte whose S-box value is 0x63.
    InvAffine(s);
    SubBytes(s);
    InvAffine(s);
}

// Row r of the state is bits 4r..4r+3 of every word; column c is bit 4r+c.
void ShiftRows(AES_state* s)
{
    // Row r rotates left by r columns; each row takes two masked shifts, one for the columns that
    // move directly and one for those that wrap. In row 1, column 0 (0x0010) wraps to column 3
    // (0x0080).
    for (auto& v : s->slice) {
        v = (v & 0x000F) |
            ((v >> 1) & 0x0070) | ((v << 3) & 0x0080) |
            ((v >> 2) & 0x0300) | ((v << 2) & 0x0C00) |
            ((v >> 3) & 0x1000) | ((v << 1) & 0xE000);
    }
}

void InvShiftRows(AES_state* s)
{
    // Rows 1 and 3 rotate the other way, so 0x0080 returns to 0x0010. Row 2 uses the same masks as
    // ShiftRows, since moving by two of four columns undoes itself.
    for (auto& v : s->slice) {
        v = (v & 0x000F) |
            ((v << 1) & 0x00E0) | ((v >> 3) & 0x0010) |
            ((v >> 2) & 0x0300) | ((v << 2) & 0x0C00) |
            ((v << 3) & 0x8000) | ((v >> 1) & 0x7000);
    }
}

/** Moves row r+k of each column into row r. */
inline uint16_t RotRows(uint16_t v, int k) { return uint16_t((v >> (4 * k)) | (v << (16 - 4 * k))); }

/** Multiplication of every byte by x in GF(2^8), on bit planes. */
void XTime(uint16_t* out, const uint16_t* in)
{
    // Doubling moves each plane up by one; a bit leaving plane 7 is reduced by 0x1b, that is,
    // XORed into planes 0, 1, 3 and 4. Byte 0x80 becomes 0x1b.
    const uint16_t top = in[7];
    out[7] = in[6];
    out[6] = in[5];
    out[5] = in[4];
    out[4] = in[3] ^ top;
    out[3] = in[2] ^ top;
    out[2] = in[1];
    out[1] = in[0] ^ top;
    out[0] = top;
}

/** a_r' = 2 a_r + 3 a_{r+1} + a_{r+2} + a_{r+3} = 2 (a_r + a_{r+1}) + a_{r+1} + a_{r+2} + a_{r+3}. */
void MixColumns(AES_state* s)
{
    uint16_t t[8], x[8];
    // t is a_r + a_{r+1}. All eight planes must be ready before XTime, which carries bits from one
    // plane to another.
    for (int b = 0; b < 8; ++b) t[b] = s->slice[b] ^ RotRows(s->slice[b], 1);
    XTime(x, t);
    for (int b = 0; b < 8; ++b) {
        // The old plane is saved because all three rotations need it. A column of four equal bytes
        // stays unchanged: t is 0, and three copies XOR to one.
        const uint16_t v = s->slice[b];
        s->slice[b] = x[b] ^ RotRows(v, 1) ^ RotRows(v, 2) ^ RotRows(v, 3);
    }
}

/** The inverse matrix (14, 11, 13, 9) is (2, 3, 1, 1) times (5, 0, 4, 0):
 *  first a_r += 4 (a_r + a_{r+2}), then the forward MixColumns. */
void InvMixColumns(AES_state* s)
{
    uint16_t t[8], x[8];
    for (int b = 0; b < 8; ++b) t[b] = s->slice[b] ^ RotRows(s->slice[b], 2);
    // Two doublings make the factor 4, with t and x swapping roles so that the result ends in t.
    XTime(x, t);
    XTime(t, x);
    for (int b = 0; b < 8; ++b) s->slice[b] ^= t[b];
    MixColumns(s);
}

// XOR undoes itself, so encryption and decryption share this step. It needs the round key in the
// same bit-plane layout as the state.
void AddRoundKey(AES_state* s, const AES_state* round)
{
    for (int b = 0; b < 8; ++b) s->slice[b] ^= round->slice[b];
}

/** Key expansion of FIPS 197 for a key of nkeywords 32-bit words, giving
 *  nrounds + 1 round keys. SubWord goes through the bit-sliced S-box. */
void AESSetup(AES_state* rounds, const unsigned char* key, int nkeywords, int nrounds)
{
    // Four words per round key: 44, 52 or 60 words for 10, 12 or 14 rounds. The largest case
    // exactly fills w.
    const int total = 4 * (nrounds + 1);
    unsigned char w[60][4];
    std::memcpy(w, key, 4 * nkeywords);
    unsigned char rcon = 1;
    for (int i = nkeywords; i < total; ++i) {
        unsigned char temp[4];
        std::memcpy(temp, w[i - 1], 4);
        // True at the first word of each key-length group, which gets the byte rotation and the
        // round constant. Keys of 8 words also substitute the middle word of the group (i % 8 ==
        // 4), without either of these.
        const bool rot = i % nkeywords == 0;
        if (rot || (nkeywords > 6 && i % nkeywords == 4)) {
            // The four bytes go through the S-box as column 0 of an otherwise zero state. The
            // other twelve positions are substituted too, but their results are not read.
            AES_state col;
            for (int b = 0; b < 8; ++b) col.slice[b] = 0;
            // With rot, the bytes {a, b, c, d} are loaded as {b, c, d, a}, so rotation and
            // substitution happen in one pass.
            for (int r = 0; r < 4; ++r) LoadByte(&col, temp[rot ? (r + 1) % 4 : r], r, 0);
            SubBytes(&col);
            for (int r = 0; r < 4; ++r) {
                unsigned char v = 0;
                for (int b = 0; b < 8; ++b) v |= ((col.slice[b] >> (r * 4)) & 1) << b;
                temp[r] = v;
            }
            memory_cleanse(&col, sizeof(col));
            if (rot) {
                temp[0] ^= rcon;
                // Doubles rcon in GF(2^8): after 0x80 come 0x1b and 0x36, both of which the
                // 10-round schedule reaches.
                rcon = (unsigned char)((rcon << 1) ^ ((rcon >> 7) * 0x1b));
            }
        }
        for (int r = 0; r < 4; ++r) w[i][r] = w[i - nkeywords][r] ^ temp[r];
        memory_cleanse(temp, sizeof(temp));
    }
    // Words 4k to 4k+3 lie next to each other in w, so LoadBytes can read them as one 16-byte
    // block.
    for (int k = 0; k <= nrounds; ++k) LoadBytes(&rounds[k], &w[4 * k][0]);
    memory_cleanse(w, sizeof(w));
}

// Uses nrounds + 1 round keys: one before the first round and one at the end of each round. The
// input is fully loaded before cipher16 is written, so both may point to the same block.
void AESEncrypt(const AES_state* rounds, int nrounds, unsigned char* cipher16, const unsigned char* plain16)
{
    AES_state s;
    LoadBytes(&s, plain16);
    AddRoundKey(&s, rounds++);
    for (int round = 1; round < nrounds; ++round) {
        SubBytes(&s);
        ShiftRows(&s);
        MixColumns(&s);
        AddRoundKey(&s, rounds++);
    }
    // The last round has no MixColumns, which is why it stands outside the loop.
    SubBytes(&s);
    ShiftRows(&s);
    AddRoundKey(&s, rounds);
    SaveBytes(cipher16, &s);
    memory_cleanse(&s, sizeof(s));
}

// Undoes AESEncrypt from its last step back, starting at rounds[nrounds] and ending at rounds[0].
void AESDecrypt(const AES_state* rounds, int nrounds, unsigned char* plain16, const unsigned char* cipher16)
{
    AES_state s;
    LoadBytes(&s, cipher16);
    rounds += nrounds;
    AddRoundKey(&s, rounds--);
    for (int round = 1; round < nrounds; ++round) {
        InvShiftRows(&s);
        InvSubBytes(&s);
        // The key must be removed before InvMixColumns, because encryption added it after
        // MixColumns. Swapping the two would require transformed round keys.
        AddRoundKey(&s, rounds--);
        InvMixColumns(&s);
    }
    InvShiftRows(&s);
    InvSubBytes(&s);
    AddRoundKey(&s, rounds);
    SaveBytes(plain16, &s);
    memory_cleanse(&s, sizeof(s));
}

} // namespace

// Key words and rounds go together: 4 with 10, 6 with 12, 8 with 14. Each pair fills the 11, 13 or
// 15 entries of rk exactly.
void AES128_init(AES128_ctx* ctx, const unsigned char* key16) { AESSetup(ctx->rk, key16, 4, 10); }
void AES192_init(AES192_ctx* ctx, const unsigned char* key24) { AESSetup(ctx->rk, key24, 6, 12); }
void AES256_init(AES256_ctx* ctx, const unsigned char* key32) { AESSetup(ctx->rk, key32, 8, 14); }

void AES128_encrypt(const AES128_ctx* ctx, size_t blocks, unsigned char* cipher16, const unsigned char* plain16)
{
    // The context does not store its round count, so the number here must match the one in the
    // init function. With blocks at 0 nothing is read or written.
    for (; blocks--; cipher16 += 16, plain16 += 16) AESEncrypt(ctx->rk, 10, cipher16, plain16);
}
void AES128_decrypt(const AES128_ctx* ctx, size_t blocks, unsigned char* plain16, const unsigned char* cipher16)
{
    for (; blocks--; plain16 += 16, cipher16 += 16) AESDecrypt(ctx->rk, 10, plain16, cipher16);
}
void AES192_encrypt(const AES192_ctx* ctx, size_t blocks, unsigned char* cipher16, const unsigned char* plain16)
{
    for (; blocks--; cipher16 += 16, plain16 += 16) AESEncrypt(ctx->rk, 12, cipher16, plain16);
}
void AES192_decrypt(const AES192_ctx* ctx, size_t blocks, unsigned char* plain16, const unsigned char* cipher16)
{
    for (; blocks--; plain16 += 16, cipher16 += 16) AESDecrypt(ctx->rk, 12, plain16, cipher16);
}
void AES256_encrypt(const AES256_ctx* ctx, size_t blocks, unsigned char* cipher16, const unsigned char* plain16)
{
    for (; blocks--; cipher16 += 16, plain16 += 16) AESEncrypt(ctx->rk, 14, cipher16, plain16);
}
void AES256_decrypt(const AES256_ctx* ctx, size_t blocks, unsigned char* plain16, const unsigned char* cipher16)
{
    for (; blocks--; plain16 += 16, cipher16 += 16) AESDecrypt(ctx->rk, 14, plain16, cipher16);
}

AES256Encrypt::AES256Encrypt(const unsigned char key[32]) { AES256_init(&ctx, key); }
AES256Encrypt::~AES256Encrypt() { memory_cleanse(&ctx, sizeof(ctx)); }
void AES256Encrypt::Encrypt(unsigned char ciphertext[16], const unsigned char plaintext[16]) const
{
    AES256_encrypt(&ctx, 1, ciphertext, plaintext);
}

// Builds the same schedule as AES256Encrypt; only the order in which AESDecrypt reads it differs.
AES256Decrypt::AES256Decrypt(const unsigned char key[32]) { AES256_init(&ctx, key); }
AES256Decrypt::~AES256Decrypt() { memory_cleanse(&ctx, sizeof(ctx)); }
void AES256Decrypt::Decrypt(unsigned char plaintext[16], const unsigned char ciphertext[16]) const
{
    AES256_decrypt(&ctx, 1, plaintext, ciphertext);
}

namespace {

// mixed carries the chaining value: first the IV, then the latest ciphertext block. Data is XORed
// into it before out is written at that offset, so out may be the same memory as data.
int CBCEncrypt(const AES256Encrypt& enc, const unsigned char iv[AES_BLOCKSIZE], const unsigned char* data, int size, bool pad, unsigned char* out)
{
    // An empty message yields 0 even with padding on; no block of pure padding is made for it.
    if (!data || !out || size <= 0) return 0;
    if (!pad && size % AES_BLOCKSIZE != 0) return 0;
    if (pad && size > INT_MAX - AES_BLOCKSIZE) return 0; // the padded length would not fit the result

    unsigned char mixed[AES_BLOCKSIZE];
    std::memcpy(mixed, iv, AES_BLOCKSIZE);
    int written = 0;
    // Takes whole blocks only; 0 to 15 bytes remain for the padding step.
    for (; size - written >= AES_BLOCKSIZE; written += AES_BLOCKSIZE) {
        for (int i = 0; i < AES_BLOCKSIZE; ++i) mixed[i] ^= data[written + i];
        enc.Encrypt(out + written, mixed);
        std::memcpy(mixed, out + written, AES_BLOCKSIZE);
    }
    if (pad) {
        // PKCS#7: p leftover bytes, then 16 - p bytes of value 16 - p (a whole block when p is 0).
        const int p = size % AES_BLOCKSIZE;
        // For size 20, p is 4: four data bytes and twelve bytes of value 12 are mixed in, and 32
        // is returned. For size 32 a full block of 16s follows, giving 48.
        for (int i = 0; i < p; ++i) mixed[i] ^= data[written + i];
        for (int i = p; i < AES_BLOCKSIZE; ++i) mixed[i] ^= (unsigned char)(AES_BLOCKSIZE - p);
        enc.Encrypt(out + written, mixed);
        written += AES_BLOCKSIZE;
    }
    memory_cleanse(mixed, sizeof(mixed));
    return written;
}

// Decrypts every block first and only then looks at the padding, so out is filled even when the
// result is 0.
int CBCDecrypt(const AES256Decrypt& dec, const unsigned char iv[AES_BLOCKSIZE], const unsigned char* data, int size, bool pad, unsigned char* out)
{
    if (!data || !out || size <= 0 || size % AES_BLOCKSIZE != 0) return 0;

    // The previous ciphertext block is kept aside, so out may be the same memory as data.
    unsigned char prev[AES_BLOCKSIZE], cur[AES_BLOCKSIZE];
    std::memcpy(prev, iv, AES_BLOCKSIZE);
    for (int written = 0; written < size; written += AES_BLOCKSIZE) {
        std::memcpy(cur, data + written, AES_BLOCKSIZE);
        dec.Decrypt(out + written, cur);
        for (int i = 0; i < AES_BLOCKSIZE; ++i) out[written + i] ^= prev[i];
        std::memcpy(prev, cur, AES_BLOCKSIZE);
    }
    memory_cleanse(prev, sizeof(prev));
    memory_cleanse(cur, sizeof(cur));
    if (!pad) return size;

    // Constant time: no early exit and no branch on the byte values.
    const unsigned padsize = out[size - 1];
    // Unsigned wraparound sets the top bit: a length of 0 wraps in the first term, 17 or more in
    // the second, and 1 to 16 in neither.
    unsigned bad = ((padsize - 1) >> 31) | ((unsigned(AES_BLOCKSIZE) - padsize) >> 31); // 0, or above 16
    // bad - 1 is all ones when bad is 0 and zero when bad is 1, so it serves as a mask.
    const unsigned checked = padsize & (bad - 1); // a bad length counts as 0
    for (int i = 0; i < AES_BLOCKSIZE; ++i) {
        // With checked = 4, i = 12 gives 3 - 4, which wraps to 1, while i = 11 gives 0. All 16
        // positions are visited whatever the length.
        const unsigned in_pad = (unsigned(AES_BLOCKSIZE - 1 - i) - checked) >> 31; // one of the last `checked` bytes
        // Equal bytes give 0xFF >> 8 = 0; any difference from 1 to 255 carries into bit 8 and
        // gives 1.
        const unsigned differs = ((out[size - AES_BLOCKSIZE + i] ^ checked) + 0xFF) >> 8;
        bad |= in_pad & differs;
    }
    // Size 32 with four good padding bytes returns 28; bad padding makes the mask zero. A single
    // block of sixteen 16s also returns 0, so 0 alone does not prove an error.
    return int((unsigned(size) - checked) & (bad - 1));
}

} // namespace

AES256CBCEncrypt::AES256CBCEncrypt(const unsigned char key[AES256_KEYSIZE], const unsigned char ivIn[AES_BLOCKSIZE], bool padIn)
    : enc(key), pad(padIn)
{
    std::memcpy(iv, ivIn, AES_BLOCKSIZE);
}

// Only the IV needs wiping here; the destructor of enc runs afterwards and wipes the key schedule.
AES256CBCEncrypt::~AES256CBCEncrypt() { memory_cleanse(iv, sizeof(iv)); }

int AES256CBCEncrypt::Encrypt(const unsigned char* data, int size, unsigned char* out) const
{
    // CBCEncrypt chains in its own copy of iv, so the member stays as constructed for the next
    // call.
    return CBCEncrypt(enc, iv, data, size, pad, out);
}

AES256CBCDecrypt::AES256CBCDecrypt(const unsigned char key[AES256_KEYSIZE], const unsigned char ivIn[AES_BLOCKSIZE], bool padIn)
    : dec(key), pad(padIn)
{
    std::memcpy(iv, ivIn, AES_BLOCKSIZE);
}

AES256CBCDecrypt::~AES256CBCDecrypt() { memory_cleanse(iv, sizeof(iv)); }

int AES256CBCDecrypt::Decrypt(const unsigned char* data, int size, unsigned char* out) const
{
    return CBCDecrypt(dec, iv, data, size, pad, out);
}
