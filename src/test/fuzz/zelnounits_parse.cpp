#include <qt/zelnounits.h>

#include <test/fuzz/fuzz.h>

#include <QString>

#include <cassert>

// The first byte picks the unit (an invalid one included), the rest is the text.
// Every accepted text is an amount within the money supply that formats back to
// text parsing to the same amount, in every separator style. Needs no application
// object, so no display either.
FUZZ_TARGET(zelnounits_parse)
{
    if (buffer.empty()) return;
    const int unit = int(buffer[0] % 6) - 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(buffer.data()) + 1, int(buffer.size() - 1));
    CAmount amount = 0;
    if (!ZelnoUnits::parse(unit, text, &amount)) return;
    assert(ZelnoUnits::valid(unit));
    assert(amount >= -MAX_MONEY && amount <= MAX_MONEY);
    for (auto style : {ZelnoUnits::SeparatorStyle::NEVER, ZelnoUnits::SeparatorStyle::STANDARD,
                       ZelnoUnits::SeparatorStyle::ALWAYS}) {
        for (bool justify : {false, true}) {
            CAmount back = 0;
            assert(ZelnoUnits::parse(unit, ZelnoUnits::format(unit, amount, false, style, justify), &back));
            assert(back == amount);
        }
    }
}
