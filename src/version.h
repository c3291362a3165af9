#ifndef ZELNO_VERSION_H
#define ZELNO_VERSION_H

/** The version that block and undo files, database records and the other files
 *  of the node are written with (10000 * major + 100 * minor + revision). */
static constexpr int CLIENT_VERSION = 301;

/** The version of the network encoding, and of the byte strings hashed for block
 *  headers and undo records. */
static constexpr int PROTOCOL_VERSION = 70018;

/** The version spoken before the version handshake; the "version" message's own
 *  address fields are written at it. */
static constexpr int INIT_PROTO_VERSION = 209;

#endif // ZELNO_VERSION_H
