#include <wallet/coincontrol.h>

#include <util/args.h>

namespace wallet {

CCoinControl::CCoinControl()
{
    m_avoid_partial_spends = gArgs.GetBoolArg("-avoidpartialspends", DEFAULT_AVOIDPARTIALSPENDS);
}

} // namespace wallet
