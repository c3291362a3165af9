/*
 * Manages numbered files that grow in whole chunks. Allocate makes room before data is appended,
 * and Flush afterwards commits it, cutting off the unused tail when finalizing. Both open the file
 * through Open and close it themselves, whereas a direct caller of Open owns the handle.
 */
#include <flatfile.h>

#include <logging.h>
#include <util/fs_helpers.h>
#include <util/strprintf.h>

#include <stdexcept>

std::string FlatFilePos::ToString() const
{
    // Offsets are unsigned: %u keeps ones past 2 GiB from printing negative.
    return strprintf("FlatFilePos(nFile=%i, nPos=%u)", nFile, nPos);
}

FlatFileSeq::FlatFileSeq(fs::path dir, std::string prefix, uint64_t chunk_size)
    : m_dir(std::move(dir)), m_prefix(std::move(prefix)), m_chunk_size(chunk_size)
{
    // Allocate divides by the chunk size.
    if (chunk_size == 0) throw std::invalid_argument("chunk_size must be positive");
}

fs::path FlatFileSeq::FileName(const FlatFilePos& pos) const
{
    return m_dir / strprintf("%s%05u.dat", m_prefix, pos.nFile);
}

FILE* FlatFileSeq::Open(const FlatFilePos& pos, bool read_only) const
{
    if (pos.IsNull()) return nullptr;
    const fs::path path = FileName(pos);
    TryCreateDirectories(path.parent_path());
    FILE* file = fsbridge::fopen(path, read_only ? "rb" : "rb+");
    // "wb+" empties an existing file, so it must come after the "rb+" attempt.
    if (!file && !read_only) file = fsbridge::fopen(path, "wb+");
    if (!file) {
        LogPrintf("Unable to open file %s\n", path.string());
        return nullptr;
    }
    if (pos.nPos != 0 && std::fseek(file, pos.nPos, SEEK_SET) != 0) {
        LogPrintf("Unable to seek to position %u of %s\n", pos.nPos, path.string());
        std::fclose(file);
        return nullptr;
    }
    return file;
}

uint64_t FlatFileSeq::Allocate(const FlatFilePos& pos, uint64_t add_size, bool& out_of_space,
                              uint64_t* wanted_bytes) const
{
    out_of_space = false;
    // Both counts round up. With chunks of 100 and data ending at 150, adding 30 stays at 2 chunks
    // and returns 0; adding 100 goes from 2 to 3.
    const uint32_t old_chunks = static_cast<uint32_t>((pos.nPos + m_chunk_size - 1) / m_chunk_size);
    const uint32_t new_chunks = static_cast<uint32_t>((pos.nPos + add_size + m_chunk_size - 1) / m_chunk_size);
    if (new_chunks <= old_chunks) return 0;

    const uint64_t new_size = new_chunks * m_chunk_size;
    // Measured from the end of the data, not of the old chunk: in that example 300 - 150 = 150
    // bytes.
    const uint64_t inc_size = new_size - pos.nPos;
    if (!CheckDiskSpace(m_dir, inc_size)) {
        out_of_space = true;
        if (wanted_bytes) *wanted_bytes = inc_size;
        return 0;
    }
    FILE* file = Open(pos);
    // Returns 0 with out_of_space still false, so a file that cannot be opened is not reported as
    // a full disk.
    if (!file) return 0;
    LogPrint(BCLog::VALIDATION, "Pre-allocating up to position 0x%x in %s%05u.dat\n", new_size, m_prefix, pos.nFile);
    AllocateFileRange(file, pos.nPos, static_cast<unsigned int>(inc_size));
    std::fclose(file);
    return inc_size;
}

bool FlatFileSeq::Flush(const FlatFilePos& pos, bool finalize) const
{
    // Opened at offset 0: the position only says where to cut.
    FILE* file = Open(FlatFilePos(pos.nFile, 0));
    if (!file) return error("%s: failed to open file %d", __func__, pos.nFile);
    // Cutting comes before the commit so that the new length is committed too.
    if (finalize && !TruncateFile(file, pos.nPos)) {
        std::fclose(file);
        return error("%s: failed to truncate file %d", __func__, pos.nFile);
    }
    if (!FileCommit(file)) {
        std::fclose(file);
        return error("%s: failed to commit file %d", __func__, pos.nFile);
    }
    // Syncing the directory as well helps a newly created file's entry survive a crash.
    DirectoryCommit(m_dir);
    std::fclose(file);
    return true;
}
