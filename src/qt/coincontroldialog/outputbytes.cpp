#include <qt/coincontroldialog/outputbytes.h>

#include <consensus/amount.h>
#include <script/standard.h>
#include <serialize.h>

namespace {

/** A destination of the type; its script has the length of every other one. */
CTxDestination Representative(OutputType type)
{
    switch (type) {
    case OutputType::LEGACY: return PKHash();
    case OutputType::P2SH_SEGWIT: return ScriptHash();
    case OutputType::BECH32: return WitnessV0KeyHash();
    case OutputType::BECH32M: return WitnessV1Taproot();
    case OutputType::MLDSA: return WitnessV2MLDSA();
    case OutputType::SLHDSA: return WitnessV3SLHDSA();
    }
    return CNoDestination();
}

} // namespace

unsigned int OutputBytes(const CScript& script)
{
    return static_cast<unsigned int>(sizeof(CAmount) + CompactSizeLength(script.size()) + script.size());
}

unsigned int OutputBytes(OutputType type) { return OutputBytes(GetScriptForDestination(Representative(type))); }
