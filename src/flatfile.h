#ifndef ZELNO_FLATFILE_H
#define ZELNO_FLATFILE_H

#include <fs.h>
#include <serialize.h>

#include <cstdint>
#include <cstdio>
#include <string>

/** A place in a flat-file sequence: file number and byte offset. nFile -1 is the
 *  null position, whatever nPos holds. Stored as two VarInts; only non-null
 *  positions may be serialized. */
struct FlatFilePos {
    int nFile{-1};
    unsigned int nPos{0};

    FlatFilePos() = default;
    FlatFilePos(int file, unsigned int pos) : nFile(file), nPos(pos) {}

    SERIALIZE_METHODS(FlatFilePos, obj) { READWRITE(VARINT_MODE(obj.nFile, VarIntMode::SIGNED_NONNEG), VARINT(obj.nPos)); }

    friend bool operator==(const FlatFilePos&, const FlatFilePos&) = default;

    void SetNull() { *this = FlatFilePos(); }
    bool IsNull() const { return nFile == -1; }

    /** "FlatFilePos(nFile=<n>, nPos=<offset>)". */
    std::string ToString() const;
};

/** Numbered data files <prefix><number, at least five digits>.dat in one directory,
 *  grown ahead of use in chunks of a fixed size. Knows nothing of the records in
 *  the files, keeps no handle between calls and takes no lock: callers make sure
 *  that no two of them append to the same file at once. */
class FlatFileSeq
{
public:
    /** Raises std::invalid_argument "chunk_size must be positive" for a zero chunk size. */
    FlatFileSeq(fs::path dir, std::string prefix, uint64_t chunk_size);

    /** The path of the position's file; numbers are zero-padded to five digits,
     *  longer ones are written in full. */
    fs::path FileName(const FlatFilePos& pos) const;

    /** Opens the position's file ("rb" read-only, else "rb+", creating an empty file
     *  with "wb+" when that fails) positioned at the offset; the caller closes it.
     *  Null for a null position (silently), or when the file cannot be opened or the
     *  seek fails (logged). The directory is created first; failing that raises
     *  fs::filesystem_error. */
    FILE* Open(const FlatFilePos& pos, bool read_only = false) const;

    /** Makes the file reach at least pos.nPos + add_size bytes, growing it to a whole
     *  number of chunks; pos.nPos is where the caller's data ends. Returns the bytes
     *  added, 0 when the file was long enough or could not be grown. out_of_space
     *  is set when the disk lacks the room (plus the reserve CheckDiskSpace keeps);
     *  the file is then left untouched, and *wanted_bytes (when given) holds the
     *  bytes the growth needed. */
    uint64_t Allocate(const FlatFilePos& pos, uint64_t add_size, bool& out_of_space,
                      uint64_t* wanted_bytes = nullptr) const;

    /** Commits the position's file to disk, first cutting it to pos.nPos bytes when
     *  finalize is set (dropping the pre-allocated tail). False, with the failed
     *  step logged as an error, when opening, truncating or committing fails. */
    bool Flush(const FlatFilePos& pos, bool finalize = false) const;

private:
    fs::path m_dir;
    std::string m_prefix;
    uint64_t m_chunk_size;
};

#endif // ZELNO_FLATFILE_H
