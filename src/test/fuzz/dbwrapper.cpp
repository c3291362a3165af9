// Random puts, deletes, batches, reads and scans against a memory-only database with
// obfuscation, checked against an ordered map of the same keys and values.
#include <dbwrapper.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The model follows the database step by step: direct writes and erases reach both at once, while
// batched ones wait in pending until the batch is written.
FUZZ_TARGET(dbwrapper_ops)
{
    FuzzedDataProvider provider(buffer);
    CDBWrapper db(fs::path("fuzz"), 1 << 16, /*memory_only=*/true, false, /*obfuscate=*/true);
    std::map<std::string, std::string> model; // encoded key -> value
    // Keying the model by encoded bytes gives it the database's order, which the final scan relies
    // on; plain strings need not sort the same way.
    auto encoded = [](const std::string& key) { return dbwrapper_private::EncodeKey(key).str(); };
    CDBBatch batch(db);
    // An empty optional stands for an erase. The last operation on a key wins, so a put of k
    // followed by an erase of k leaves one entry that removes k.
    std::map<std::string, std::optional<std::string>> pending;
    for (int op = 0; op < 64 && provider.remaining_bytes() > 0; ++op) {
        const std::string key = provider.ConsumeRandomLengthString(40);
        // Storing this key would also leave the model with an entry that the final scan skips.
        if (key == CDBWrapper::OBFUSCATE_KEY_KEY) continue; // the record of the key in force
        switch (provider.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            const std::string value = provider.ConsumeRandomLengthString(300);
            db.Write(key, value);
            model[encoded(key)] = value;
            break;
        }
        case 1:
            db.Erase(key);
            model.erase(encoded(key));
            break;
        case 2: {
            const std::string value = provider.ConsumeRandomLengthString(300);
            batch.Write(key, value);
            pending[encoded(key)] = value;
            break;
        }
        case 3:
            batch.Erase(key);
            pending[encoded(key)] = std::nullopt;
            break;
        case 4:
            db.WriteBatch(batch);
            for (const auto& [k, v] : pending) {
                if (v) {
                    model[k] = *v;
                } else {
                    model.erase(k);
                }
            }
            // Both must be emptied together. If the batch kept k=1 after a flush, a later direct
            // write of k=2 would be undone by the next flush, but not in the model.
            pending.clear();
            batch.Clear();
            assert(batch.SizeEstimate() == 0);
            break;
        case 5: {
            std::string value;
            const auto it = model.find(encoded(key));
            // Operations still waiting in the batch must not be visible here.
            assert(db.Read(key, value) == (it != model.end()));
            if (it != model.end()) assert(value == it->second);
            break;
        }
        }
    }
    // A full scan sees exactly the model, in its order, after the key record.
    std::unique_ptr<CDBIterator> it(db.NewIterator());
    it->Seek(std::string());
    auto expected = model.begin();
    for (; it->Valid(); it->Next()) {
        std::string key;
        if (!it->GetKey(key) || key == CDBWrapper::OBFUSCATE_KEY_KEY) continue;
        assert(expected != model.end());
        assert(encoded(key) == expected->first);
        std::string value;
        assert(it->GetValue(value) && value == expected->second);
        ++expected;
    }
    // Catches entries missing from the end of the scan, which the loop alone would not notice.
    assert(expected == model.end());
}
