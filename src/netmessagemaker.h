#ifndef ZELNO_NETMESSAGEMAKER_H
#define ZELNO_NETMESSAGEMAKER_H

// Builds outgoing messages: the type and the payload, serialized for the network
// at one peer's common version, ready for CConnman::PushMessage. Flags are or-ed
// into the stream version of one call (SERIALIZE_TRANSACTION_NO_WITNESS writes
// transactions without witnesses, ADDRV2_FORMAT selects the variable-length
// address form). A value that cannot be written throws std::ios_base::failure.

#include <net/transport.h>
#include <serialize.h>
#include <streams.h>

#include <string>
#include <utility>

class CNetMsgMaker
{
public:
    explicit CNetMsgMaker(int version) : m_version(version) {}

    template <typename... Args>
    CSerializedNetMsg Make(int flags, std::string type, Args&&... args) const
    {
        CSerializedNetMsg msg;
        msg.m_type = std::move(type);
        CVectorWriter{SER_NETWORK, flags | m_version, msg.m_payload, 0, std::forward<Args>(args)...};
        return msg;
    }

    template <typename... Args>
    CSerializedNetMsg Make(std::string type, Args&&... args) const
    {
        return Make(0, std::move(type), std::forward<Args>(args)...);
    }

private:
    const int m_version;
};

#endif // ZELNO_NETMESSAGEMAKER_H
