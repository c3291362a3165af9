// WalletBatch: every typed record operation, the bookkeeping after each write or
// erase, and the multi-record writes run as one transaction.

#include <wallet/walletdb.h>

#include <extkey.h>
#include <hash.h>
#include <outputtype.h>
#include <primitives/block.h>
#include <wallet/crypter.h>
#include <wallet/transaction.h>
#include <wallet/walletdb/cache_keys.h>

#include <algorithm>
#include <tuple>
#include <utility>

namespace wallet {

namespace {
// Turns each typed wallet operation into a record key, a type string alone or paired with ids, and
// passes it to WriteIC or EraseIC. Those two decide whether a secret record is being replaced or
// removed and so needs the mark; Store and Unstore then make the change and count it in the
// database object, which batches on the same database share. Operations that touch several records
// run inside Atomically, where nested calls join the transaction already open, so a false result
// has to be passed up to whoever opened it.
constexpr unsigned int FLUSH_EVERY_UPDATES = 1000;

/** The checksum of a plain key record: pubkey bytes then private key bytes. */
uint256 PlainKeyChecksum(const CPubKey& pubkey, const SecureBytes& privkey)
{
    // PlainChecksum in the loader hashes the same two ranges in the same order and refuses the
    // record when the results differ, so both must change together.
    return Hash(Span<const unsigned char>(pubkey.data(), pubkey.size()), Span<const unsigned char>(privkey.data(), privkey.size()));
}

std::vector<unsigned char> ExtKeyBytes(const CExtPubKey& xpub)
{
    // Sized before Encode, which gets only a bare pointer. The loader refuses a cache value of any
    // other length.
    std::vector<unsigned char> code(ZLP32_EXTKEY_SIZE);
    xpub.Encode(code.data());
    return code;
}

/** The record type of a record key: its first field. */
const std::string& RecordType(const std::string& key) { return key; }
template <typename A, typename B>
const std::string& RecordType(const std::pair<A, B>& key)
{
    // Nested pairs unwind through their first members: ((WALLETDESCRIPTORCACHE, id), 3) gives
    // (WALLETDESCRIPTORCACHE, id), then the type string itself.
    return RecordType(key.first);
}

/** The record types that hold a secret, plain or under the passphrase. */
bool HoldsSecret(const std::string& type)
{
    // Not the same set as IsKeyType: descriptor keys are here and PQKEYMETA is not. A new record
    // type with a secret must be added, or replacing and erasing it would skip the mark.
    return type == DBKeys::KEY || type == DBKeys::CRYPTED_KEY || type == DBKeys::MASTER_KEY || type == DBKeys::PQKEY ||
           type == DBKeys::CRYPTED_PQKEY || type == DBKeys::WALLETDESCRIPTORKEY || type == DBKeys::WALLETDESCRIPTORCKEY;
}
} // namespace

// Every replacement or erase of a secret record goes with the database's mark in
// its transaction: no replaced secret outlives the commit in freed parts of the
// file, and a crash before their rewrite has the next load do it.
template <typename K, typename T>
bool WalletBatch::WriteIC(const K& key, const T& value, bool overwrite)
{
    // An insert-only write cannot replace a secret, so it needs no mark. With overwrite the mark
    // is set even when no record exists yet.
    if (overwrite && HoldsSecret(RecordType(key))) {
        return Atomically([&] { return m_batch->MarkSecretsReplaced() && Store(key, value, overwrite); });
    }
    return Store(key, value, overwrite);
}

// The plain write under WriteIC, without the check for secrets. WriteCryptedKey calls it directly
// to rewrite a record whose secret stays the same.
template <typename K, typename T>
bool WalletBatch::Store(const K& key, const T& value, bool overwrite)
{
    if (!m_batch->Write(key, value, overwrite)) return false;
    m_database.IncrementUpdateCounter();
    // Failed writes return before they are counted. The flush comes at multiples of the limit: the
    // update that takes the counter from 1999 to 2000 flushes, the next one does not.
    if (m_database.m_update_counter % FLUSH_EVERY_UPDATES == 0) m_batch->Flush();
    return true;
}

template <typename K, typename T>
WalletBatch::Inserted WalletBatch::InsertIC(const K& key, const T& value)
{
    if (WriteIC(key, value, /*overwrite=*/false)) return Inserted::WRITTEN;
    // A false from WriteIC does not tell a taken key from a failed write, so the key is looked up
    // afterwards.
    return m_batch->Exists(key) ? Inserted::EXISTS : Inserted::FAILED;
}

template <typename K>
bool WalletBatch::EraseIC(const K& key)
{
    // An erase that finds no record (a plain key already encrypted) erases nothing.
    if (HoldsSecret(RecordType(key)) && m_batch->Exists(key)) {
        // If the mark cannot be set, the short circuit leaves the record in place and the false
        // result undoes the transaction or reaches its owner.
        return Atomically([&] { return m_batch->MarkSecretsReplaced() && Unstore(key); });
    }
    return Unstore(key);
}

template <typename K>
bool WalletBatch::Unstore(const K& key)
{
    if (!m_batch->Erase(key)) return false;
    // Erases share the counter with writes: 600 writes and 400 erases after a flush bring the next
    // one.
    m_database.IncrementUpdateCounter();
    if (m_database.m_update_counter % FLUSH_EVERY_UPDATES == 0) m_batch->Flush();
    return true;
}

// Runs fn as one transaction, or as part of the one already open. In the second case a false
// result undoes nothing here, so the owner must abort on it. WriteCryptedKey shows both: it opens
// the transaction, and its closing EraseIC comes through here again and joins.
template <typename Fn>
bool WalletBatch::Atomically(Fn&& fn)
{
    // Begin fails while a transaction is open (ours or another batch's); the
    // writes then belong to it and its owner decides their fate.
    if (!m_batch->TxnBegin()) return fn();
    if (!fn()) {
        m_batch->TxnAbort();
        return false;
    }
    if (!m_batch->TxnCommit()) {
        m_batch->TxnAbort();
        return false;
    }
    return true;
}

bool WalletBatch::WriteName(const std::string& address, const std::string& label)
{
    // The name and the purpose of an address are separate records that the loader merges into one
    // address book entry, so erasing one leaves the other.
    return WriteIC(std::make_pair(DBKeys::NAME, address), label);
}

bool WalletBatch::EraseName(const std::string& address) { return EraseIC(std::make_pair(DBKeys::NAME, address)); }

bool WalletBatch::WritePurpose(const std::string& address, const std::string& purpose)
{
    return WriteIC(std::make_pair(DBKeys::PURPOSE, address), purpose);
}

bool WalletBatch::ErasePurpose(const std::string& address) { return EraseIC(std::make_pair(DBKeys::PURPOSE, address)); }

bool WalletBatch::WriteTx(const CWalletTx& wtx)
{
    // The key must carry the transaction's own hash: the loader refuses a record whose transaction
    // hashes to something else.
    const auto key = std::make_pair(DBKeys::TX, wtx.GetHash());
    // A record the file already holds is not written again: a node started after
    // a crash connects again the blocks its chain state had not flushed, and each
    // confirms what the file kept; a rewrite would cost every such block a commit
    // and its syncs. A file that refuses writes still says so.
    if (m_database.RefusedAfter().empty() && m_batch->Holds(key, wtx)) return true;
    return WriteIC(key, wtx);
}

bool WalletBatch::EraseTx(const uint256& hash) { return EraseIC(std::make_pair(DBKeys::TX, hash)); }

// WriteKey passes false, so existing metadata stops a new key; WriteCryptedKey passes true,
// because a key being encrypted may already have its metadata.
bool WalletBatch::WriteKeyMetadata(const CKeyMetadata& meta, const CPubKey& pubkey, bool overwrite)
{
    return WriteIC(std::make_pair(DBKeys::KEYMETA, pubkey), meta, overwrite);
}

// A refused record of this type fails the whole load, since IsKeyType lists it, while refused
// KEYMETA is only a non-critical error.
bool WalletBatch::WritePQKeyMetadata(const CKeyMetadata& meta, const uint256& id, bool overwrite)
{
    return WriteIC(std::make_pair(DBKeys::PQKEYMETA, id), meta, overwrite);
}

bool WalletBatch::WriteKey(const CPubKey& pubkey, const SecureBytes& privkey, const CKeyMetadata& meta)
{
    return Atomically([&] {
        if (!WriteKeyMetadata(meta, pubkey, false)) return false;
        // Insert-only like the metadata before it: if either record exists, the call fails and
        // neither is kept.
        return WriteIC(std::make_pair(DBKeys::KEY, pubkey), std::make_pair(privkey, PlainKeyChecksum(pubkey, privkey)), false);
    });
}

// Puts the encrypted record in place of the plain one. The loader refuses a file with both kinds
// of key, so the insert and the erase must land together. Of two plain keys, converting one alone
// still leaves a mixed file; a caller converting several needs one transaction around them all.
bool WalletBatch::WriteCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret, const CKeyMetadata& meta)
{
    return Atomically([&] {
        if (!WriteKeyMetadata(meta, pubkey, true)) return false;
        const auto key = std::make_pair(DBKeys::CRYPTED_KEY, pubkey);
        switch (InsertIC(key, std::make_pair(crypted_secret, Hash(crypted_secret)))) {
        case Inserted::WRITTEN:
            break;
        case Inserted::EXISTS: {
            // Keep the stored secret, and give it that secret's checksum so the
            // next load accepts it.
            std::vector<unsigned char> stored;
            // The secret is the first field in both layouts the loader accepts, with or without a
            // checksum behind it.
            if (!m_batch->Read(key, stored)) return false;
            // The same secret, now with its checksum: nothing is replaced.
            if (!Store(key, std::make_pair(stored, Hash(stored)), true)) return false;
            break;
        }
        case Inserted::FAILED:
            return false;
        }
        // Last, so that the plain key goes only once an encrypted record is known to be there.
        return EraseIC(std::make_pair(DBKeys::KEY, pubkey));
    });
}

namespace {
PQKeyRecord MakePQKeyRecord(OutputType type, const std::vector<unsigned char>& pubkey, const std::vector<unsigned char>& secret)
{
    // Plain and encrypted records share this layout and differ only in record type. The loader
    // accepts just MLDSA and SLHDSA in the type byte.
    return PQKeyRecord{static_cast<uint8_t>(type), pubkey, secret};
}
} // namespace

bool WalletBatch::WritePQKey(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                             const std::vector<unsigned char>& secret)
{
    return WriteIC(std::make_pair(DBKeys::PQKEY, id), MakePQKeyRecord(type, pubkey, secret), false);
}

bool WalletBatch::WriteCryptedPQKey(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                                    const std::vector<unsigned char>& crypted_secret)
{
    return Atomically([&] {
        // Unlike WriteCryptedKey, an encrypted record already stored under this id is a failure,
        // and the plain one then stays.
        if (!WriteIC(std::make_pair(DBKeys::CRYPTED_PQKEY, id), MakePQKeyRecord(type, pubkey, crypted_secret), false)) return false;
        return EraseIC(std::make_pair(DBKeys::PQKEY, id));
    });
}

// Removes the plain record only; encrypted and metadata records under the same id stay.
bool WalletBatch::ErasePQKey(const uint256& id) { return EraseIC(std::make_pair(DBKeys::PQKEY, id)); }

bool WalletBatch::WriteMasterKey(unsigned int id, const CMasterKey& master_key)
{
    // Overwriting lets a master key encrypted anew take the place of the one with the same id; as
    // a secret type it gets the mark.
    return WriteIC(std::make_pair(DBKeys::MASTER_KEY, id), master_key, true);
}

bool WalletBatch::WriteCScript(const uint160& hash, const CScript& script)
{
    return WriteIC(std::make_pair(DBKeys::CSCRIPT, hash), script, false);
}

bool WalletBatch::WriteWatchOnly(const CScript& script, const CKeyMetadata& meta)
{
    return Atomically([&] {
        if (!WriteIC(std::make_pair(DBKeys::WATCHMETA, script), meta)) return false;
        // The loader watches the script only if this byte is '1'.
        return WriteIC(std::make_pair(DBKeys::WATCHS, script), uint8_t{'1'});
    });
}

bool WalletBatch::EraseWatchOnly(const CScript& script)
{
    // In a legacy wallet the loader compares the number of keys and watched scripts with the
    // number of metadata records, and calls UpdateTimeFirstKey(1) when they differ. Half a pair
    // left behind would upset that count.
    return Atomically([&] {
        if (!EraseIC(std::make_pair(DBKeys::WATCHMETA, script))) return false;
        return EraseIC(std::make_pair(DBKeys::WATCHS, script));
    });
}

// The braces fix the stored width to the int32_t the loader reads back. It ignores a negative
// height.
bool WalletBatch::WritePQRescanFrom(int height) { return WriteIC(DBKeys::PQRESCANFROM, int32_t{height}); }

bool WalletBatch::ErasePQRescanFrom() { return EraseIC(DBKeys::PQRESCANFROM); }

bool WalletBatch::WriteBestBlock(const CBlockLocator& locator)
{
    WriteIC(DBKeys::BESTBLOCK, CBlockLocator()); // kept empty for older readers
    return WriteIC(DBKeys::BESTBLOCK_NOMERKLE, locator);
}

bool WalletBatch::ReadBestBlock(CBlockLocator& locator)
{
    // WriteBestBlock leaves this record empty, so the usual path falls through to the second one;
    // a filled locator here wins.
    if (m_batch->Read(DBKeys::BESTBLOCK, locator) && !locator.vHave.empty()) return true;
    return m_batch->Read(DBKeys::BESTBLOCK_NOMERKLE, locator);
}

bool WalletBatch::WriteOrderPosNext(int64_t order_pos_next) { return WriteIC(DBKeys::ORDERPOSNEXT, order_pos_next); }

bool WalletBatch::ReadPool(int64_t pool, CKeyPool& keypool) { return m_batch->Read(std::make_pair(DBKeys::POOL, pool), keypool); }

bool WalletBatch::WritePool(int64_t pool, const CKeyPool& keypool)
{
    return WriteIC(std::make_pair(DBKeys::POOL, pool), keypool);
}

bool WalletBatch::ErasePool(int64_t pool) { return EraseIC(std::make_pair(DBKeys::POOL, pool)); }

// LoadWallet checks this before walking the records and returns TOO_NEW for a value above
// NEWEST_READABLE_VERSION.
bool WalletBatch::WriteMinVersion(int version) { return WriteIC(DBKeys::MINVERSION, version); }

bool WalletBatch::WriteActiveScriptPubKeyMan(uint8_t type, const uint256& id, bool internal)
{
    const std::string& key = internal ? DBKeys::ACTIVEINTERNALSPK : DBKeys::ACTIVEEXTERNALSPK;
    // The id must have a descriptor record by the time the file is loaded, or the load fails as
    // corrupt.
    return WriteIC(std::make_pair(key, type), id);
}

bool WalletBatch::EraseActiveScriptPubKeyMan(uint8_t type, bool internal)
{
    const std::string& key = internal ? DBKeys::ACTIVEINTERNALSPK : DBKeys::ACTIVEEXTERNALSPK;
    return EraseIC(std::make_pair(key, type));
}

bool WalletBatch::WriteDescriptorKey(const uint256& desc_id, const CPubKey& pubkey, const SecureBytes& privkey)
{
    // The nested pair is read back as id, then pubkey. The loader requires the checksum here,
    // while a KEY record may lack one.
    return WriteIC(std::make_pair(DBKeys::WALLETDESCRIPTORKEY, std::make_pair(desc_id, pubkey)),
                   std::make_pair(privkey, PlainKeyChecksum(pubkey, privkey)), false);
}

bool WalletBatch::WriteCryptedDescriptorKey(const uint256& desc_id, const CPubKey& pubkey, const std::vector<unsigned char>& secret)
{
    return Atomically([&] {
        // Stored without a checksum, and the loader expects none.
        if (!WriteIC(std::make_pair(DBKeys::WALLETDESCRIPTORCKEY, std::make_pair(desc_id, pubkey)), secret, false)) return false;
        return EraseIC(std::make_pair(DBKeys::WALLETDESCRIPTORKEY, std::make_pair(desc_id, pubkey)));
    });
}

bool WalletBatch::WriteDescriptor(const uint256& desc_id, const WalletDescriptor& descriptor)
{
    return WriteIC(std::make_pair(DBKeys::WALLETDESCRIPTOR, desc_id), descriptor);
}

bool WalletBatch::WriteDescriptorDerivedCache(const CExtPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index, uint32_t der_index)
{
    // Shares its record type with the parent cache; only the key's length tells them apart. After
    // the descriptor id, (0) is the parent key of expression 0 and (0, 5) its derived key at index
    // 5. The loader tests whether anything follows the first index.
    return WriteIC(std::make_pair(std::make_pair(DBKeys::WALLETDESCRIPTORCACHE, desc_id), std::make_pair(key_exp_index, der_index)),
                   ExtKeyBytes(xpub));
}

bool WalletBatch::WriteDescriptorParentCache(const CExtPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index)
{
    return WriteIC(std::make_pair(std::make_pair(DBKeys::WALLETDESCRIPTORCACHE, desc_id), key_exp_index), ExtKeyBytes(xpub));
}

bool WalletBatch::WriteDescriptorLastHardenedCache(const CExtPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index)
{
    // Needs its own record type: the rest of the key has the same shape as a parent entry and
    // would collide with it.
    return WriteIC(std::make_pair(std::make_pair(DBKeys::WALLETDESCRIPTORLHCACHE, desc_id), key_exp_index), ExtKeyBytes(xpub));
}

bool WalletBatch::WriteDescriptorCacheItems(const uint256& desc_id, const DescriptorCache& cache)
{
    // LoadWallet fails when the cache records do not cover a descriptor's range, so a partly
    // written cache must not be committed.
    return Atomically([&] {
        for (const auto& [exp_index, xpub] : cache.GetCachedParentExtPubKeys()) {
            if (!WriteDescriptorParentCache(xpub, desc_id, exp_index)) return false;
        }
        for (const auto& [exp_index, by_der] : cache.GetCachedDerivedExtPubKeys()) {
            for (const auto& [der_index, xpub] : by_der) {
                if (!WriteDescriptorDerivedCache(xpub, desc_id, exp_index, der_index)) return false;
            }
        }
        for (const auto& [exp_index, xpub] : cache.GetCachedLastHardenedExtPubKeys()) {
            if (!WriteDescriptorLastHardenedCache(xpub, desc_id, exp_index)) return false;
        }
        return true;
    });
}

bool WalletBatch::WriteHDChain(const CHDChain& chain) { return WriteIC(DBKeys::HDCHAIN, chain); }

bool WalletBatch::WritePQHDChain(const PQHDChain& chain) { return WriteIC(DBKeys::PQHDCHAIN, chain); }

bool WalletBatch::WriteWalletFlags(uint64_t flags) { return WriteIC(DBKeys::FLAGS, flags); }

bool WalletBatch::WriteDestData(const std::string& address, const std::string& key, const std::string& value)
{
    return WriteIC(std::make_pair(DBKeys::DESTDATA, std::make_pair(address, key)), value);
}

bool WalletBatch::EraseDestData(const std::string& address, const std::string& key)
{
    return EraseIC(std::make_pair(DBKeys::DESTDATA, std::make_pair(address, key)));
}

// Once a caller has opened a transaction here, the multi-record writes above no longer commit or
// abort by themselves; TxnCommit or TxnAbort settles them all together.
bool WalletBatch::TxnBegin() { return m_batch->TxnBegin(); }
bool WalletBatch::TxnCommit() { return m_batch->TxnCommit(); }
bool WalletBatch::TxnAbort() { return m_batch->TxnAbort(); }

} // namespace wallet
