/*
 * Make and Binds both go through CheckValue, so a record binds just when the digest recomputed
 * from the caller's values and the stored pow_hash equals the stored check.
 */
#include <randomx_hasher/work_record.h>

#include <hash.h>

#include <string>

namespace {

// Sets these digests apart from every other double SHA-256 of the same values.
const std::string DOMAIN_TAG{"Zelno checked RandomX work"};

uint256 CheckValue(const uint256& block_hash, const uint256& seed, const uint256& target_limit, const uint256& pow_hash)
{
    CHashWriter writer(SER_GETHASH, 0);
    // Tag and order are part of the digest: changing either makes records already on disk bind to
    // nothing.
    writer << DOMAIN_TAG << block_hash << seed << target_limit << pow_hash;
    return writer.GetHash();
}

} // namespace

RandomXWorkRecord RandomXWorkRecord::Make(const uint256& block_hash, const uint256& seed,
                                          const uint256& target_limit, const uint256& pow_hash)
{
    return RandomXWorkRecord{pow_hash, CheckValue(block_hash, seed, target_limit, pow_hash)};
}

bool RandomXWorkRecord::Binds(const uint256& block_hash, const uint256& seed, const uint256& target_limit) const
{
    return check == CheckValue(block_hash, seed, target_limit, pow_hash);
}
