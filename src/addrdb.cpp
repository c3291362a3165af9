/*
 * Saves and loads serialized objects in two layers: an inner pair of templates handles the bytes
 * on a stream, an outer pair the file around it. The public functions choose the path, the stream
 * version and whether a checksum is expected, and some also clear what a failed read left behind.
 * Errors travel as false plus a log line, because the inner layer catches stream exceptions.
 * Legacy bans use the same file reader through a small wrapper, with each subnet rebuilt and
 * checked from its raw address and mask.
 */
#include <addrdb.h>

#include <addrman.h>
#include <chainparams.h>
#include <clientversion.h>
#include <hash.h>
#include <logging.h>
#include <logging/timer.h>
#include <random.h>
#include <util/args.h>
#include <util/fs_helpers.h>
#include <util/strprintf.h>

#include <chrono>
#include <cstring>
#include <exception>

namespace {

//! Anchors are written with the variable-length address form.
constexpr int ANCHORS_VERSION = CLIENT_VERSION | ADDRV2_FORMAT;

//! Removes path if it exists; failures are not the caller's concern.
void RemoveFileQuietly(const fs::path& path)
{
    boost::system::error_code ec;
    fs::remove(path, ec);
}

//! A fresh temporary name in target's directory: "<prefix>.%04x".
fs::path TemporaryPath(const fs::path& target, const std::string& prefix)
{
    // A value of 0x0a3f with the prefix "peers" gives "peers.0a3f". Staying in the target's
    // directory keeps the later rename within one filesystem.
    unsigned short randv = 0;
    GetRandBytes(reinterpret_cast<unsigned char*>(&randv), sizeof(randv));
    return target.parent_path() / strprintf("%s.%04x", prefix, randv);
}

template <typename Stream, typename Data>
bool SerializeDB(Stream& stream, const Data& data)
{
    // The payload is produced once; the same bytes go to the file and the hash, so
    // the checksum holds even while other threads change the object.
    try {
        CHashWriter hasher(stream.GetType(), stream.GetVersion());
        CDataStream payload(stream.GetType(), stream.GetVersion());
        // The hash covers the message start and the data but not itself. An empty anchor list
        // therefore takes 4 + 1 + 32 = 37 bytes.
        payload << Params().MessageStart() << data;
        hasher.write(reinterpret_cast<const char*>(payload.data()), payload.size());
        stream.write(reinterpret_cast<const char*>(payload.data()), payload.size());
        stream << hasher.GetHash();
    } catch (const std::exception& e) {
        return error("%s: Serialize or I/O error - %s", __func__, e.what());
    }
    return true;
}

// The target is touched only by the last step, the rename. Each earlier failure removes the
// temporary file and leaves the target as it was.
template <typename Data>
bool SerializeFileDB(const std::string& prefix, const fs::path& path, const Data& data, int version)
{
    const fs::path pathTmp = TemporaryPath(path, prefix);
    FILE* file = fsbridge::fopen(pathTmp, "wb");
    CAutoFile fileout(file, SER_STORAGE, version);
    if (fileout.IsNull()) {
        fileout.fclose();
        RemoveFileQuietly(pathTmp);
        return error("%s: Failed to open file %s", __func__, pathTmp.string());
    }
    if (!SerializeDB(fileout, data)) {
        fileout.fclose();
        RemoveFileQuietly(pathTmp);
        return false;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on a file whose contents were never written.
    if (!FileCommit(fileout.Handle())) {
        fileout.fclose();
        RemoveFileQuietly(pathTmp);
        return error("%s: Failed to flush file %s", __func__, pathTmp.string());
    }
    // A delayed write error may show up only at close, so the result is tested before the old file
    // is replaced. Windows also does not rename a file that is still open this way.
    if (fileout.fclose() != 0) {
        RemoveFileQuietly(pathTmp);
        return error("%s: Failed to close file %s", __func__, pathTmp.string());
    }
    if (!RenameOver(pathTmp, path)) {
        RemoveFileQuietly(pathTmp);
        return error("%s: Rename-into-place failed", __func__);
    }
    return true;
}

// The object is filled before the checksum is compared, so false can come with data that is partly
// or even wholly read. Callers must discard it.
template <typename Stream, typename Data>
bool DeserializeDB(Stream& stream, Data& data, bool fCheckSum = true)
{
    try {
        CHashVerifier<Stream> verifier(&stream);
        CChainParams::MessageStartChars pchMsgTmp;
        verifier >> pchMsgTmp;
        if (pchMsgTmp != Params().MessageStart()) return error("%s: Invalid network magic number", __func__);
        verifier >> data;
        if (fCheckSum) {
            uint256 hashTmp;
            // Read from the stream itself, not through the verifier, which would add the stored
            // hash to the hash being checked.
            stream >> hashTmp;
            if (hashTmp != verifier.GetHash()) return error("%s: Checksum mismatch, data corrupted", __func__);
        }
    } catch (const std::exception& e) {
        return error("%s: Deserialize or I/O error - %s", __func__, e.what());
    }
    return true;
}

template <typename Data>
bool DeserializeFileDB(const fs::path& path, Data& data, int version)
{
    FILE* file = fsbridge::fopen(path, "rb");
    CAutoFile filein(file, SER_STORAGE, version);
    if (filein.IsNull()) {
        LogPrintf("Missing or invalid file %s\n", path.string());
        return false;
    }
    return DeserializeDB(filein, data);
}

/** Gives the legacy ban map reader the stream interface of an object. */
struct LegacyBanMap {
    // Borrowed, so the map must outlive the wrapper; entries read before a failure stay in it.
    banmap_t& bans;
    template <typename Stream>
    void Unserialize(Stream& s) { UnserializeLegacyBanMap(s, bans); }
};

} // namespace

CAddrDB::CAddrDB() : m_peers_path(gArgs.GetDataDir() / "peers.dat") {}

bool CAddrDB::Write(const CAddrMan& addr) const
{
    return SerializeFileDB("peers", m_peers_path, addr, CLIENT_VERSION);
}

bool CAddrDB::Read(CAddrMan& addr) const
{
    return DeserializeFileDB(m_peers_path, addr, CLIENT_VERSION);
}

bool CAddrDB::Read(CAddrMan& addr, CDataStream& ssPeers)
{
    // Without the checksum the read ends after the body, so the stream need not carry a hash.
    const bool ret = DeserializeDB(ssPeers, addr, false);
    if (!ret) addr.Reset(); // a failed read leaves it partly filled
    return ret;
}

void DumpAnchors(const fs::path& anchors_db_path, const std::vector<CAddress>& anchors)
{
    const BCLog::Timer<std::chrono::seconds> timer("DumpAnchors", strprintf("Flush %d outbound block-relay-only peer addresses to anchors.dat", anchors.size()));
    SerializeFileDB("anchors", anchors_db_path, anchors, ANCHORS_VERSION);
}

std::vector<CAddress> ReadAnchors(const fs::path& anchors_db_path)
{
    std::vector<CAddress> anchors;
    if (DeserializeFileDB(anchors_db_path, anchors, ANCHORS_VERSION)) {
        LogPrintf("Loaded %i addresses from %s\n", anchors.size(), "\"" + anchors_db_path.filename().string() + "\"");
    } else {
        anchors.clear();
    }
    // Runs after a failed read too, so a corrupt file is not tried again at the next start. The
    // reader has closed its handle by the time it returns.
    RemoveFileQuietly(anchors_db_path);
    return anchors;
}

bool ReadAnchors(CDataStream& stream, std::vector<CAddress>& anchors)
{
    // Imposes the file's version whatever the stream's own is, so both overloads parse addresses
    // in the same form.
    OverrideStream<CDataStream> s(&stream, SER_STORAGE, ANCHORS_VERSION);
    const bool ret = DeserializeDB(s, anchors, false);
    if (!ret) anchors.clear();
    return ret;
}

CSubNet SubNetFromLegacyRecord(const CNetAddr& network, const uint8_t (&mask)[16], bool valid)
{
    // A refused record is not skipped: the map reader still inserts it under this default subnet,
    // so several of them collapse into one entry.
    if (!valid) return CSubNet();
    const bool ipv4 = network.IsIPv4();
    const size_t len = ipv4 ? 4 : 16;
    const uint8_t* mask_bytes = ipv4 ? mask + 12 : mask;
    // The last len bytes are used below, which fits an IPv4 address given as 4 bytes (offset 0) or
    // in a 16-byte form (offset 12).
    const std::vector<unsigned char> legacy = network.GetAddrBytes();
    if (ipv4 || network.IsIPv6()) {
        // Bits set outside the mask fail the sanity check.
        const unsigned char* base = legacy.data() + (legacy.size() - len);
        for (size_t i = 0; i < len; i++) {
            if ((base[i] & ~mask_bytes[i]) != 0) return CSubNet();
        }
        CNetAddr mask_addr;
        if (ipv4) {
            in_addr a;
            // Both sides are in network byte order, so the bytes are copied without swapping.
            std::memcpy(&a, mask_bytes, 4);
            mask_addr = CNetAddr(a);
        } else {
            in6_addr a;
            std::memcpy(&a, mask_bytes, 16);
            mask_addr = CNetAddr(a);
        }
        return CSubNet(network, mask_addr);
    }
    // Other networks have no 16-byte form of their own; what reads back is not a
    // subnet the node could have banned.
    return CSubNet();
}

// The extensions are appended to the text, not substituted, so a base of "bans.old" gives
// "bans.old.dat" and "bans.old.json".
CBanDB::CBanDB(fs::path ban_list_path)
    : m_dat_path(ban_list_path.string() + ".dat"),
      m_json_path(ban_list_path.string() + ".json")
{
}

bool CBanDB::ReadLegacy(banmap_t& banSet)
{
    LegacyBanMap wrapper{banSet};
    // The plain client version, unlike ANCHORS_VERSION, selects the 16-byte address form the
    // legacy payload uses. The checksum is verified here as for the other files.
    return DeserializeFileDB(m_dat_path, wrapper, CLIENT_VERSION);
}
