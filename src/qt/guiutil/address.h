#ifndef ZELNO_QT_GUIUTIL_ADDRESS_H
#define ZELNO_QT_GUIUTIL_ADDRESS_H

// The set-up every address field goes through, and the dust test of one recipient.

#include <consensus/amount.h>

#include <QString>

class QValidatedLineEdit;
class QWidget;

namespace interfaces {
class Node;
}

namespace GUIUtil {

/** The field becomes parent's focus proxy, gets the system fixed-pitch font, an
 *  example placeholder that is never a valid address on the selected network,
 *  and the entry and check validators (owned by parent). */
void setupAddressWidget(QValidatedLineEdit* widget, QWidget* parent);
/** Whether amount to address is below the output's dust threshold at the node's
 *  dust relay fee; an address that does not decode pays to the empty script. */
bool isDust(interfaces::Node& node, const QString& address, const CAmount& amount);

} // namespace GUIUtil

#endif // ZELNO_QT_GUIUTIL_ADDRESS_H
