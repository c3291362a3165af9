// The ban list file "banlist.json" (and the reading of its legacy form).

#include <addrdb.h>

#include <logging.h>
#include <netbase.h>
#include <random.h>
#include <util/fs_helpers.h>
#include <util/settings.h>
#include <util/strprintf.h>

#include <stdexcept>

namespace {

constexpr const char* JSON_KEY = "banned_nets";

/** The JSON array of the ban list, each entry with its "address" last. */
UniValue BanMapToJson(const banmap_t& bans)
{
    UniValue bans_json(UniValue::VARR);
    for (const auto& [subnet, ban_entry] : bans) {
        UniValue j = ban_entry.ToJson();
        j.pushKV("address", subnet.ToString());
        bans_json.push_back(j);
    }
    return bans_json;
}

/** Fills bans from the JSON array (or object) of ban entries; a later entry for the
 *  same subnet replaces an earlier one. Throws std::runtime_error on a bad entry. */
void BanMapFromJson(const UniValue& bans_json, banmap_t& bans)
{
    for (const UniValue& ban_entry_json : bans_json.getValues()) {
        CSubNet subnet;
        const std::string& subnet_str = ban_entry_json["address"].get_str();
        if (!LookupSubNet(subnet_str, subnet)) {
            throw std::runtime_error(strprintf("Cannot parse banned address or subnet: %s", subnet_str));
        }
        bans.insert_or_assign(subnet, CBanEntry{ban_entry_json});
    }
}

} // namespace

CBanEntry::CBanEntry(const UniValue& json)
    : m_version(json["version"].get_int()),
      m_create_time(json["ban_created"].get_int64()),
      m_ban_until(json["banned_until"].get_int64())
{
}

UniValue CBanEntry::ToJson() const
{
    UniValue json(UniValue::VOBJ);
    json.pushKV("version", m_version);
    json.pushKV("ban_created", m_create_time);
    json.pushKV("banned_until", m_ban_until);
    return json;
}

bool CBanDB::Write(const banmap_t& banSet)
{
    // Written beside the target and renamed over it, so a crash leaves the old
    // list or the new one, never a torn file.
    unsigned short randv = 0;
    GetRandBytes(reinterpret_cast<unsigned char*>(&randv), sizeof(randv));
    const fs::path tmp_path = m_json_path.string() + strprintf(".%04x", randv);
    std::vector<std::string> errors;
    bool ok = util::WriteSettings(tmp_path, {{JSON_KEY, BanMapToJson(banSet)}}, errors);
    if (ok) {
        FILE* file = fsbridge::fopen(tmp_path, "ab");
        ok = file != nullptr && FileCommit(file);
        if (file != nullptr && std::fclose(file) != 0) ok = false;
        if (!ok) errors.push_back(strprintf("Failed to flush banlist file %s", tmp_path.string()));
    }
    if (ok && !RenameOver(tmp_path, m_json_path)) {
        ok = false;
        errors.push_back(strprintf("Rename of %s into place failed", tmp_path.string()));
    }
    if (ok) return true;
    boost::system::error_code ec;
    fs::remove(tmp_path, ec);
    for (const auto& err : errors) {
        error("%s", err);
    }
    return false;
}

bool CBanDB::Read(banmap_t& banSet, bool& dirty)
{
    // The legacy file counts only while no JSON file exists.
    if (!fs::exists(m_json_path)) {
        dirty = true;
        return ReadLegacy(banSet);
    }
    dirty = false;

    std::map<std::string, util::SettingsValue> settings;
    std::vector<std::string> errors;
    bool ok = util::ReadSettings(m_json_path, settings, errors);
    if (!ok) {
        for (const auto& err : errors) {
            LogPrintf("Cannot load banlist %s: %s\n", m_json_path.string(), err);
        }
    } else {
        try {
            BanMapFromJson(settings[JSON_KEY], banSet);
        } catch (const std::runtime_error& e) {
            LogPrintf("Cannot parse banlist %s: %s\n", m_json_path.string(), e.what());
            ok = false;
        }
    }
    if (!ok) {
        // An empty list is written next: keep the operator's bans for inspection.
        const fs::path bad_path = m_json_path.string() + ".bad";
        if (RenameOver(m_json_path, bad_path)) {
            LogPrintf("Moved the unreadable banlist %s to %s\n", m_json_path.string(), bad_path.string());
        } else {
            LogPrintf("Could not move the unreadable banlist %s to %s\n", m_json_path.string(), bad_path.string());
        }
    }
    return ok;
}
