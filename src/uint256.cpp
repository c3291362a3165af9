#include <uint256.h>

#include <util/strencodings.h>

template <unsigned int BITS>
std::string base_blob<BITS>::GetHex() const
{
    uint8_t reversed[WIDTH];
    for (int i = 0; i < WIDTH; ++i) reversed[i] = m_data[WIDTH - 1 - i];
    return HexStr(reversed);
}

template <unsigned int BITS>
std::string base_blob<BITS>::ToString() const
{
    return GetHex();
}

template <unsigned int BITS>
void base_blob<BITS>::SetHex(const char* psz)
{
    SetNull();
    while (IsSpace(*psz)) ++psz;
    if (psz[0] == '0' && (psz[1] == 'x' || psz[1] == 'X')) psz += 2;

    // The digits are taken from the end of the run: the last one is the low nibble of byte 0.
    const char* begin = psz;
    while (HexDigit(*psz) != -1) ++psz;
    const char* p = psz;
    for (int i = 0; i < WIDTH && p != begin; ++i) {
        uint8_t byte = static_cast<uint8_t>(HexDigit(*--p));
        if (p != begin) byte |= static_cast<uint8_t>(HexDigit(*--p) << 4);
        m_data[i] = byte;
    }
}

template class base_blob<160>;
template class base_blob<256>;

// Constant-initialised, so other translation units may use them from their own
// static initialisers.
constinit const uint256 uint256::ZERO{};
constinit const uint256 uint256::ONE{uint8_t{1}};

uint256 uint256S(const char* str)
{
    uint256 rv;
    rv.SetHex(str);
    return rv;
}

uint256 uint256S(const std::string& str) { return uint256S(str.c_str()); }
