#ifndef ZELNO_CHAINPARAMSBASE_H
#define ZELNO_CHAINPARAMSBASE_H

#include <cstdint>
#include <memory>
#include <string>

class ArgsManager;

/** The few values of a network that are needed before its full chain parameters
 *  exist. Immutable. */
class CBaseChainParams
{
public:
    // The chain names, as -chain and the configuration-file sections spell them.
    static const std::string MAIN;
    static const std::string TESTNET;
    static const std::string SIGNET;
    static const std::string REGTEST;

    CBaseChainParams(uint16_t rpc_port, uint16_t onion_service_target_port, const std::string& data_dir)
        : m_rpc_port(rpc_port), m_onion_service_target_port(onion_service_target_port), strDataDir(data_dir) {}

    uint16_t GetRPCPort() const { return m_rpc_port; }
    uint16_t GetOnionServiceTargetPort() const { return m_onion_service_target_port; }
    /** The network's subdirectory of the data directory; empty for the data
     *  directory itself. */
    const std::string& GetDataDirName() const { return strDataDir; }

private:
    const uint16_t m_rpc_port;
    const uint16_t m_onion_service_target_port;
    const std::string strDataDir;
};

/** The parameters of chain (one of the four names, case-sensitive). Raises
 *  std::runtime_error "CreateBaseChainParams: Unknown chain <chain>." otherwise. */
std::unique_ptr<CBaseChainParams> CreateBaseChainParams(const std::string& chain);

/** Registers the chain-selection options (-chain, -regtest, -testnet, -signet, ...). */
void SetupChainParamsBaseOptions(ArgsManager& argsman);

/** The selected network's parameters; asserts that one was selected. */
const CBaseChainParams& BaseParams();

/** Selects chain's parameters and the configuration-file section gArgs reads. An
 *  unknown name raises the error of CreateBaseChainParams and changes nothing.
 *  Start-up only: the references BaseParams gave before stay valid only until
 *  the next selection. */
void SelectBaseParams(const std::string& chain);

#endif // ZELNO_CHAINPARAMSBASE_H
