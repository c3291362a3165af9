#include <util/moneystr.h>

#include <consensus/amount.h>
#include <util/strencodings.h>
#include <util/string.h>
#include <util/strprintf.h>

#include <cstring>

std::string FormatMoney(CAmount n)
{
    // Truncating division keeps both parts' signs equal to n's, so negating them is
    // safe even for the most negative value (its quotient is far from the limit).
    int64_t whole = n / COIN;
    int64_t fraction = n % COIN;
    if (n < 0) {
        whole = -whole;
        fraction = -fraction;
    }
    std::string text = strprintf("%d.%08d", whole, fraction);

    // Drop trailing zeros, keeping at least two decimals.
    size_t len = text.size();
    while (text[len - 1] == '0' && IsDigit(text[len - 3])) --len;
    text.resize(len);

    if (n < 0) text.insert(0, 1, '-');
    return text;
}

bool ParseMoney(const std::string& text, CAmount& out)
{
    if (std::strlen(text.c_str()) != text.size()) return false;
    const std::string trimmed = TrimString(text);
    if (trimmed.empty()) return false;

    std::string whole;
    CAmount units = 0;
    const char* p = trimmed.c_str();
    for (; *p; ++p) {
        if (*p == '.') {
            ++p;
            for (CAmount place = COIN / 10; place > 0 && IsDigit(*p); place /= 10, ++p) {
                units += place * (*p - '0');
            }
            break;
        }
        if (!IsDigit(*p)) return false;
        whole += *p;
    }
    if (*p != '\0') return false; // a ninth decimal, or anything else after the amount
    // Ten digits keep the result below 10^18 zelnits, within the 64-bit range.
    if (whole.size() > 10) return false;
    out = atoi64(whole) * COIN + units;
    return true;
}
