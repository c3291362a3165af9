#ifndef ZELNO_QT_COINCONTROLDIALOG_OUTPUTBYTES_H
#define ZELNO_QT_COINCONTROLDIALOG_OUTPUTBYTES_H

// The serialized size of a transaction output, as the coin control figures
// count it: 8 bytes of value, the script's length as a compact size, and the
// script itself.

#include <outputtype.h>
#include <script/script.h>

/** The bytes of an output paying to script. */
unsigned int OutputBytes(const CScript& script);

/** The bytes of an output to an address of type: every address of a type has
 *  a script of the same length. */
unsigned int OutputBytes(OutputType type);

#endif // ZELNO_QT_COINCONTROLDIALOG_OUTPUTBYTES_H
