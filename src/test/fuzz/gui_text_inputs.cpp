#include <qt/optionsmodel.h>
#include <qt/zelnoaddressvalidator.h>

#include <test/fuzz/fuzz.h>

#include <QString>

#include <cassert>

// Text the GUI takes from the user and from its settings store. Needs no
// application object, so no display either.

// A stored proxy text that reads as set is written back in a form that reads
// back the same; anything else reads as the default.
FUZZ_TARGET(gui_proxy_setting)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()));
    const ProxySetting parsed = ParseProxySetting(text);
    if (!parsed.is_set) {
        assert(parsed.ip == "127.0.0.1" && parsed.port == "9050");
        return;
    }
    assert(!parsed.ip.isEmpty() && !parsed.port.isEmpty() && !parsed.port.contains(':'));
    const ProxySetting again = ParseProxySetting(ProxySettingText(parsed));
    assert(again.is_set && again.ip == parsed.ip && again.port == parsed.port);
}

// The address entry validator leaves only address characters in an accepted
// text, and accepting it again changes nothing.
FUZZ_TARGET(gui_address_entry)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()));
    const ZelnoAddressEntryValidator validator(nullptr);
    int pos = 0;
    const QValidator::State state = validator.validate(text, pos);
    if (state != QValidator::Acceptable) return;
    for (const QChar ch : text) {
        const ushort c = ch.unicode();
        assert((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        assert(c != 'I' && c != 'O');
    }
    QString again = text;
    assert(validator.validate(again, pos) == (text.isEmpty() ? QValidator::Intermediate : QValidator::Acceptable));
    assert(again == text);
}
