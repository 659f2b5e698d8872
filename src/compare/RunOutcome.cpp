/*
 * Turns a run's inputs into digests that serve as lookup keys, and its results into compact bytes
 * that can be stored and read back. The forms nest: a last run contains a memo, and a memo ends
 * with an outcome. Reading is strict, and a wrong form number, a count too large, an index out of
 * range or leftover bytes makes the whole decode yield nothing. A last run also keeps a state for
 * each file, from which UnchangedFiles tells which files of a new scan can reuse earlier results.
 * Encoder and decoder must change together, along with the form number.
 */
#include "compare/RunOutcome.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "util/ThreadCount.h"

namespace velmora {
namespace {

// Feeds the digest fixed-width numbers and length-prefixed bytes, so that no
// two inputs give the same stream, gathered into blocks: a call of the hash
// for each few bytes would cost more than the hashing.
class InputDigest {
  public:
    InputDigest() {
        sha256_init(&context_);
        // The extra room lets a block just short of the threshold take further numbers without
        // growing the string.
        block_.reserve(kBlock + 256);
    }

    void Number(std::uint64_t value) {
        // Lowest byte first on whatever machine, so the digest does not depend on the byte order
        // of the processor.
        for (int k = 0; k < 8; ++k) block_.push_back(static_cast<char>(value >> (8 * k)));
        if (block_.size() >= kBlock) Hash();
    }
    void Signed(std::int64_t value) { Number(static_cast<std::uint64_t>(value)); }
    void Bytes(std::string_view bytes) {
        // The length goes first, so that "ab" then "c" gives another stream than "a" then "bc".
        Number(bytes.size());
        block_.append(bytes);
        if (block_.size() >= kBlock) Hash();
    }
    std::string Digest() {
        // Hashes what is still below the block threshold, which would otherwise be missing from
        // the digest.
        Hash();
        std::string digest(SHA256_DIGEST_SIZE, '\0');
        sha256_digest(&context_, SHA256_DIGEST_SIZE,
                      reinterpret_cast<std::uint8_t*>(digest.data()));
        return digest;
    }

  private:
    static constexpr std::size_t kBlock = 1 << 16;

    void Hash() {
        // Where the stream is cut into updates has no effect on the hash, so kBlock can change
        // without changing a digest.
        sha256_update(&context_, block_.size(),
                      reinterpret_cast<const std::uint8_t*>(block_.data()));
        block_.clear();
    }

    sha256_ctx context_;
    std::string block_;
};

// The outcome's bytes: a form number, then unsigned LEB128 numbers: which of
// the last head and last pair there are, those there are, the count of
// records, and each record's i and j - i.
constexpr std::uint64_t kOutcomeForm = 1;

// Seven bits a byte, lowest first, with the top bit saying that more follow: 300 becomes 0xAC
// 0x02, and 0 still takes one byte.
void PutNumber(std::string& bytes, std::uint64_t value) {
    while (value >= 0x80) {
        bytes.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    bytes.push_back(static_cast<char>(value));
}

class NumberReader {
  public:
    explicit NumberReader(std::string_view bytes) : bytes_(bytes) {}

    bool Next(std::uint64_t* value) {
        *value = 0;
        // Reads ten bytes at most, enough for 64 bits. Running out of input, or a tenth byte that
        // still says more follow, returns false with *value partly filled, so callers must test
        // the result first.
        for (int shift = 0; shift <= 63; shift += 7) {
            if (at_ >= bytes_.size()) return false;
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            *value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    std::string_view Rest() const { return bytes_.substr(at_); }
    void Skip(std::size_t count) { at_ = std::min(bytes_.size(), at_ + count); }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// A file's identity, or none, into the digest.
void AddIdentity(InputDigest& digest, const std::optional<FileIdentity>* identity) {
    // The leading 0 or 1 tells a missing identity from one whose fields are all zero. Any change
    // in device, inode, size or either time gives another digest.
    if (identity == nullptr || !*identity) {
        digest.Number(0);
        return;
    }
    const FileIdentity& file = **identity;
    digest.Number(1);
    digest.Bytes(file.path);
    digest.Number(file.device);
    digest.Number(file.inode);
    digest.Signed(file.size);
    digest.Signed(file.modifiedNs);
    digest.Signed(file.changedNs);
}

// The digests of `count` items in blocks of a fixed count, each block's made
// on its own thread by `add` of each of its items: taken in their order by
// the whole digest, they do not depend on the threads.
std::vector<std::string> BlockDigests(std::size_t count, unsigned threads,
                                      const std::function<void(InputDigest&, std::size_t)>& add) {
    // The block size is part of the result: another value would group the items differently and
    // change the digests of unchanged inputs. 10000 items make 3 blocks.
    constexpr std::size_t kBlockItems = 4096;
    std::vector<std::string> digests((count + kBlockItems - 1) / kBlockItems);
    // Each range of items takes the blocks that start in it.
    ForRangesInParallel(count, threads, [&](std::size_t begin, std::size_t end) {
        // Rounds up to the first block start in the range. A range from 5000 to 9000 takes block
        // 2, which starts at 8192, and works it to its full end past 9000; block 1 starts at 4096
        // and falls to the range before. So each block has a single writer.
        for (std::size_t block = (begin + kBlockItems - 1) / kBlockItems; block * kBlockItems < end;
             ++block) {
            InputDigest digest;
            const std::size_t last = std::min(count, (block + 1) * kBlockItems);
            for (std::size_t index = block * kBlockItems; index < last; ++index) add(digest, index);
            digests[block] = digest.Digest();
        }
    });
    return digests;
}

// Shared by the three input digests. The order and the choice of fields are part of those digests,
// so a new setting that can alter verdicts belongs here.
void AddSettings(InputDigest& digest, int sameWindow, const VerdictSettings& settings) {
    digest.Signed(settings.sameColor);
    digest.Signed(settings.diffColorVol);
    digest.Signed(sameWindow);
    digest.Number(settings.pictureBytesLimit);
    digest.Number(settings.bitmapBytesLimit);
}

// Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. The right shift gives all ones for a negative value, which flips the other
// bits.
std::uint64_t ZigZag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
std::int64_t UnZigZag(std::uint64_t value) {
    // The lowest bit decides the flip: 3 gives 1 ^ -1, which is -2.
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

}  // namespace

// Digests the entry lines and file identities together with the settings, so equal digests stand
// for the same comparison. The items are hashed in parallel blocks, whose digests are then hashed
// in order; the order of the entries therefore counts.
std::string RunInputDigest(const std::vector<PictureEntry>& entries,
                           std::span<const std::optional<FileIdentity>> identities, int sameWindow,
                           const VerdictSettings& settings, unsigned threads) {
    const std::vector<std::string> blocks =
        BlockDigests(entries.size(), threads, [&](InputDigest& digest, std::size_t index) {
            digest.Bytes(entries[index].line);
            // A list of identities shorter than the entries is allowed, and the entries beyond it
            // count as having none.
            AddIdentity(digest, index < identities.size() ? &identities[index] : nullptr);
        });
    InputDigest digest;
    // The text at the front differs between the three input digests, so inputs of different kinds
    // cannot share a key. Changing it makes results stored under the old keys unreachable.
    digest.Bytes("velmora run input 2");
    AddSettings(digest, sameWindow, settings);
    digest.Number(entries.size());
    for (const std::string& block : blocks) digest.Bytes(block);
    return digest.Digest();
}

// Works like RunInputDigest but from bare paths, so it needs no sizes or signatures of the
// pictures. The bitmap limit is added on top of the settings.
std::string RunMemoInput(std::span<const std::string> paths,
                         std::span<const std::optional<FileIdentity>> identities,
                         std::uint64_t maxBitmapBytes, int sameWindow,
                         const VerdictSettings& settings, unsigned threads) {
    const std::vector<std::string> blocks =
        BlockDigests(paths.size(), threads, [&](InputDigest& digest, std::size_t index) {
            digest.Bytes(paths[index]);
            AddIdentity(digest, index < identities.size() ? &identities[index] : nullptr);
        });
    InputDigest digest;
    digest.Bytes("velmora whole run 1");
    digest.Number(maxBitmapBytes);
    AddSettings(digest, sameWindow, settings);
    digest.Number(paths.size());
    for (const std::string& block : blocks) digest.Bytes(block);
    return digest.Digest();
}

// A memo's bytes: a form number, then unsigned LEB128 numbers: its day, the
// count of scanned files and each one's width, height, signature (zigzag)
// and drop cause, the count of kept entries and each one's scan index; then
// the outcome's own bytes.
constexpr std::uint64_t kMemoForm = 1;

// Writes the memo in the order DecodeRunMemo reads it. A negative width, height or drop cause
// turns into a number above kIntMax, which the decoder refuses; the signature may be negative and
// is therefore zigzag coded.
std::string EncodeRunMemo(const RunMemo& memo) {
    std::string bytes;
    bytes.reserve(16 + memo.attributes.size() * 8 + memo.order.size() * 3);
    PutNumber(bytes, kMemoForm);
    PutNumber(bytes, ZigZag(memo.usedDay));
    PutNumber(bytes, memo.attributes.size());
    for (const CachedAttribute& attribute : memo.attributes) {
        PutNumber(bytes, static_cast<std::uint32_t>(attribute.width));
        PutNumber(bytes, static_cast<std::uint32_t>(attribute.height));
        PutNumber(bytes, ZigZag(attribute.signature));
        PutNumber(bytes, static_cast<std::uint32_t>(attribute.dropCause));
    }
    PutNumber(bytes, memo.order.size());
    for (const std::uint32_t index : memo.order) PutNumber(bytes, index);
    // The outcome carries no length of its own, so it must stay last: the decoder hands it all
    // remaining bytes.
    bytes += EncodeRunOutcome(memo.outcome);
    return bytes;
}

std::optional<RunMemo> TakeRunMemo(ResultCache& cache, std::string_view input,
                                   std::size_t scanned) {
    const std::optional<std::string> bytes = cache.LookUpOutcome(input);
    if (!bytes) return std::nullopt;
    std::optional<RunMemo> memo = DecodeRunMemo(*bytes, scanned);
    // A memo from another day is treated as not found, even when its input digest matches.
    if (memo && memo->usedDay != cache.Today()) memo.reset();
    return memo;
}

std::optional<RunMemo> DecodeRunMemo(std::string_view bytes, std::size_t entryCount) {
    NumberReader reader(bytes);
    std::uint64_t form = 0;
    std::uint64_t day = 0;
    std::uint64_t count = 0;
    // The caller's count must match the stored one, which also means that the resize below follows
    // the caller's number and not one read from the bytes.
    if (!reader.Next(&form) || form != kMemoForm || !reader.Next(&day) || !reader.Next(&count) ||
        count != entryCount) {
        return std::nullopt;
    }
    RunMemo memo;
    memo.usedDay = UnZigZag(day);
    memo.attributes.resize(entryCount);
    constexpr std::uint64_t kIntMax = 0x7FFFFFFF;
    std::vector<bool> kept(entryCount);
    for (CachedAttribute& attribute : memo.attributes) {
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        std::uint64_t signature = 0;
        std::uint64_t cause = 0;
        if (!reader.Next(&width) || !reader.Next(&height) || !reader.Next(&signature) ||
            !reader.Next(&cause) || width > kIntMax || height > kIntMax || cause > kIntMax) {
            return std::nullopt;
        }
        const std::int64_t value = UnZigZag(signature);
        // The accepted range is symmetric, from -2147483647 to 2147483647, and is tested before
        // the value is narrowed to int.
        if (value < -static_cast<std::int64_t>(kIntMax) ||
            value > static_cast<std::int64_t>(kIntMax)) {
            return std::nullopt;
        }
        attribute = CachedAttribute{static_cast<int>(width), static_cast<int>(height),
                                    static_cast<int>(value), static_cast<int>(cause)};
    }
    std::uint64_t keptCount = 0;
    if (!reader.Next(&keptCount) || keptCount > entryCount) return std::nullopt;
    memo.order.resize(static_cast<std::size_t>(keptCount));
    // The range test precedes the look into kept, which has just entryCount elements.
    for (std::uint32_t& index : memo.order) {
        std::uint64_t value = 0;
        // Each kept entry once, and one that has a picture.
        if (!reader.Next(&value) || value >= entryCount || kept[value]) return std::nullopt;
        const CachedAttribute& attribute = memo.attributes[value];
        if (attribute.width == 0 && attribute.height == 0) return std::nullopt;
        kept[value] = true;
        index = static_cast<std::uint32_t>(value);
    }
    // The outcome's indices count places in the kept order, not scanned files, so the bound is the
    // length of that order.
    std::optional<RunOutcome> outcome = DecodeRunOutcome(reader.Rest(), memo.order.size());
    if (!outcome) return std::nullopt;
    memo.outcome = std::move(*outcome);
    return memo;
}

std::string EncodeRunOutcome(const RunOutcome& outcome) {
    std::string bytes;
    bytes.reserve(8 + outcome.recorded.size() * 4);
    PutNumber(bytes, kOutcomeForm);
    // Bit 0 announces the last head and bit 1 the last pair, so 3 means that both follow.
    PutNumber(bytes, (outcome.lastHead ? 1u : 0u) | (outcome.lastPair ? 2u : 0u));
    if (outcome.lastHead) PutNumber(bytes, *outcome.lastHead);
    if (outcome.lastPair) {
        PutNumber(bytes, outcome.lastPair->first);
        PutNumber(bytes, outcome.lastPair->second);
    }
    PutNumber(bytes, outcome.recorded.size());
    for (const auto& [i, j] : outcome.recorded) {
        PutNumber(bytes, i);
        // The pair (5, 7) is written as 5, 2. The first index must be the lower one: the reader
        // refuses a step of 0 and one that leads past the list.
        PutNumber(bytes, j - i);
    }
    return bytes;
}

std::optional<RunOutcome> DecodeRunOutcome(std::string_view bytes, std::size_t entryCount) {
    NumberReader reader(bytes);
    std::uint64_t form = 0;
    std::uint64_t present = 0;
    if (!reader.Next(&form) || form != kOutcomeForm || !reader.Next(&present) || present > 3) {
        return std::nullopt;
    }
    // A pair of two entries of the list, the first before the second.
    const auto readPair = [&](RunOutcome::Pair* pair) {
        std::uint64_t i = 0;
        std::uint64_t step = 0;
        // Compares the step with the room left instead of adding first, which could wrap. With 10
        // entries and i = 7, steps 1 and 2 pass and 3 fails.
        if (!reader.Next(&i) || !reader.Next(&step) || i >= entryCount || step == 0 ||
            step >= entryCount - i) {
            return false;
        }
        *pair = {static_cast<std::size_t>(i), static_cast<std::size_t>(i + step)};
        return true;
    };
    RunOutcome outcome;
    std::uint64_t value = 0;
    if ((present & 1) != 0) {
        if (!reader.Next(&value) || value >= entryCount) return std::nullopt;
        outcome.lastHead = static_cast<std::size_t>(value);
    }
    if ((present & 2) != 0) {
        std::uint64_t i = 0;
        std::uint64_t j = 0;
        if (!reader.Next(&i) || !reader.Next(&j) || i >= j || j >= entryCount) return std::nullopt;
        outcome.lastPair =
            RunOutcome::Pair{static_cast<std::size_t>(i), static_cast<std::size_t>(j)};
    }
    std::uint64_t count = 0;
    // A record takes at least two bytes, so a count above the byte length cannot be true. The test
    // keeps a damaged count from asking for a huge allocation.
    if (!reader.Next(&count) || count > bytes.size()) return std::nullopt;
    outcome.recorded.resize(static_cast<std::size_t>(count));
    for (RunOutcome::Pair& pair : outcome.recorded) {
        if (!readPair(&pair)) return std::nullopt;
    }
    // The count has to account for every byte, and anything left over voids the outcome.
    if (!reader.AtEnd()) return std::nullopt;
    return outcome;
}

FileState StateOf(const std::optional<FileIdentity>& identity) {
    if (!identity) return {};
    // The path is left out of the state. UnchangedFiles finds the file by its path key and then
    // compares these fields.
    return FileState{true,           identity->device,     identity->inode,
                     identity->size, identity->modifiedNs, identity->changedNs};
}

// Folds the path into a 64-bit key that is stored in place of the text. Two paths can share a key,
// so UnchangedFiles tests for repeats before using keys for lookup. Stored runs depend on this
// exact calculation.
std::uint64_t PathKey(std::string_view path) {
    std::uint64_t key = 0xcbf29ce484222325ull;
    for (const char byte : path) {
        // Through unsigned char, so bytes above 127 give the same key whether or not char is
        // signed.
        key ^= static_cast<unsigned char>(byte);
        key *= 0x100000001b3ull;
    }
    return key;
}

// Identifies a kind of run by its folders, delete folder and settings, without looking at any
// file, so the digest stays the same while the files in the folders change. The order of the
// folders counts.
std::string RunKindInput(std::span<const std::string> folders, bool subfolders,
                         std::string_view deleteFolder, std::uint64_t maxBitmapBytes,
                         int sameWindow, const VerdictSettings& settings) {
    InputDigest digest;
    digest.Bytes("velmora last run 1");
    digest.Number(folders.size());
    for (const std::string& folder : folders) digest.Bytes(folder);
    digest.Number(subfolders ? 1 : 0);
    digest.Bytes(deleteFolder);
    digest.Number(maxBitmapBytes);
    AddSettings(digest, sameWindow, settings);
    return digest.Digest();
}

LastRun LastRunOf(RunMemo memo, std::span<const std::optional<FileIdentity>> identities,
                  std::vector<std::int64_t> rowIds, unsigned threads) {
    LastRun last;
    last.memo = std::move(memo);
    last.rowIds = std::move(rowIds);
    // Makes the row ids as many as the files: missing ones become 0 and surplus ones are dropped.
    last.rowIds.resize(identities.size());
    last.pathKeys.resize(identities.size());
    last.states.resize(identities.size());
    // The summaries are just sized here and `lowest` is not set. DecodeLastRun accepts a run only
    // if `lowest` has as many places as the memo has kept entries, so it must be filled before
    // encoding.
    last.coarse.resize(identities.size());
    ForRangesInParallel(identities.size(), WorkerThreadCount(threads),
                        [&](std::size_t begin, std::size_t end) {
                            for (std::size_t k = begin; k < end; ++k) {
                                // A file without an identity keeps key 0 and its default state.
                                if (!identities[k]) continue;
                                last.pathKeys[k] = PathKey(identities[k]->path);
                                last.states[k] = StateOf(identities[k]);
                            }
                        });
    return last;
}

// A last run's bytes: a form number, the count of scanned files, each one's
// path key (8 bytes, little-endian), row id and state (presence, then
// device, inode, size and both times, all but the device zigzag, the inode
// and times as steps from the last file present), then each one's coarse
// summary (a presence byte and its means), the count of sorted places and
// each one's distance to its lowest compared place, the memo's length and
// the memo's own bytes.
constexpr std::uint64_t kLastRunForm = 3;

std::string EncodeLastRun(const LastRun& last) {
    const std::string memo = EncodeRunMemo(last.memo);
    std::string bytes;
    bytes.reserve(16 + last.pathKeys.size() * 40 + memo.size());
    PutNumber(bytes, kLastRunForm);
    PutNumber(bytes, last.pathKeys.size());
    // A folder's files were mostly written one after another: their inodes
    // and times are told as steps from the file before.
    FileState previous;
    for (std::size_t k = 0; k < last.pathKeys.size(); ++k) {
        // The key is written at full width because its bits are spread over the whole range, where
        // the seven-bit form would mostly take more than 8 bytes.
        for (int shift = 0; shift < 64; shift += 8) {
            bytes.push_back(static_cast<char>(last.pathKeys[k] >> shift));
        }
        // A negative row id is written as 0, since the reader accepts no number above INT64_MAX.
        PutNumber(bytes, static_cast<std::uint64_t>(std::max<std::int64_t>(0, last.rowIds[k])));
        const FileState& state = last.states[k];
        PutNumber(bytes, state.present ? 1 : 0);
        // Skips the state and leaves `previous` alone, so the next step is measured from the last
        // file present; the decoder does the same.
        if (!state.present) continue;
        PutNumber(bytes, state.device);
        // For inodes 1000 and then 1003 the step 3 is stored as 6, a single byte. The subtraction
        // is unsigned and may wrap, and the decoder's addition wraps back to the same inode.
        PutNumber(bytes, ZigZag(static_cast<std::int64_t>(state.inode - previous.inode)));
        PutNumber(bytes, ZigZag(state.size));
        // The times are subtracted as unsigned numbers because a signed difference could overflow,
        // which is undefined.
        PutNumber(
            bytes,
            ZigZag(static_cast<std::int64_t>(static_cast<std::uint64_t>(state.modifiedNs) -
                                             static_cast<std::uint64_t>(previous.modifiedNs))));
        PutNumber(
            bytes,
            ZigZag(static_cast<std::int64_t>(static_cast<std::uint64_t>(state.changedNs) -
                                             static_cast<std::uint64_t>(previous.changedNs))));
        previous = state;
    }
    for (std::size_t k = 0; k < last.pathKeys.size(); ++k) {
        // Fewer summaries than files are allowed, and a file beyond them is written as having
        // none.
        const bool present = k < last.coarse.size() && last.coarse[k].present;
        bytes.push_back(present ? 1 : 0);
        if (present) {
            bytes.append(reinterpret_cast<const char*>(last.coarse[k].means.data()),
                         last.coarse[k].means.size());
        }
    }
    PutNumber(bytes, last.lowest.size());
    for (std::size_t place = 0; place < last.lowest.size(); ++place) {
        // Place 9 with lowest place 6 is stored as 3. A lowest place above its own place is cut
        // down to distance 0, because the reader takes no distance below zero.
        PutNumber(bytes, place - std::min<std::size_t>(place, last.lowest[place]));
    }
    PutNumber(bytes, memo.size());
    bytes += memo;
    return bytes;
}

std::optional<LastRun> DecodeLastRun(std::string_view bytes) {
    NumberReader reader(bytes);
    std::uint64_t form = 0;
    std::uint64_t count = 0;
    // Each file takes at least 10 bytes.
    if (!reader.Next(&form) || form != kLastRunForm || !reader.Next(&count) ||
        count > bytes.size() / 10) {
        return std::nullopt;
    }
    LastRun last;
    last.pathKeys.resize(static_cast<std::size_t>(count));
    last.states.resize(static_cast<std::size_t>(count));
    last.rowIds.resize(static_cast<std::size_t>(count));
    // Must start from the same default state and advance at the same files as in EncodeLastRun, or
    // all later inodes and times would come out shifted.
    FileState previous;
    for (std::size_t k = 0; k < last.pathKeys.size(); ++k) {
        const std::string_view rest = reader.Rest();
        if (rest.size() < 8) return std::nullopt;
        std::uint64_t key = 0;
        for (int at = 0; at < 8; ++at) {
            key |= static_cast<std::uint64_t>(static_cast<unsigned char>(rest[at])) << (8 * at);
        }
        last.pathKeys[k] = key;
        reader.Skip(8);
        std::uint64_t rowId = 0;
        std::uint64_t present = 0;
        // The limit is tested before the cast, so the row id cannot turn negative.
        if (!reader.Next(&rowId) || rowId > static_cast<std::uint64_t>(INT64_MAX) ||
            !reader.Next(&present) || present > 1) {
            return std::nullopt;
        }
        last.rowIds[k] = static_cast<std::int64_t>(rowId);
        if (present == 0) continue;
        FileState& state = last.states[k];
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::uint64_t modified = 0;
        std::uint64_t changed = 0;
        if (!reader.Next(&state.device) || !reader.Next(&inode) || !reader.Next(&size) ||
            !reader.Next(&modified) || !reader.Next(&changed)) {
            return std::nullopt;
        }
        state.present = true;
        state.inode = previous.inode + static_cast<std::uint64_t>(UnZigZag(inode));
        state.size = UnZigZag(size);
        state.modifiedNs =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(previous.modifiedNs) +
                                      static_cast<std::uint64_t>(UnZigZag(modified)));
        state.changedNs = static_cast<std::int64_t>(static_cast<std::uint64_t>(previous.changedNs) +
                                                    static_cast<std::uint64_t>(UnZigZag(changed)));
        previous = state;
    }
    last.coarse.resize(last.pathKeys.size());
    for (CoarseSummary& coarse : last.coarse) {
        const std::string_view rest = reader.Rest();
        if (rest.empty() || static_cast<unsigned char>(rest[0]) > 1) return std::nullopt;
        reader.Skip(1);
        // `rest` was taken before the skip, so rest[0] is still the presence byte and the means
        // begin at offset 1.
        if (rest[0] == 0) continue;
        if (rest.size() < 1 + coarse.means.size()) return std::nullopt;
        coarse.present = true;
        std::copy_n(rest.begin() + 1, coarse.means.size(), coarse.means.begin());
        reader.Skip(coarse.means.size());
    }
    // Each place takes a byte at least.
    std::uint64_t places = 0;
    if (!reader.Next(&places) || places > reader.Rest().size()) return std::nullopt;
    last.lowest.resize(static_cast<std::size_t>(places));
    for (std::size_t place = 0; place < last.lowest.size(); ++place) {
        std::uint64_t distance = 0;
        // A distance greater than the place would lead below place 0.
        if (!reader.Next(&distance) || distance > place) return std::nullopt;
        last.lowest[place] = static_cast<std::uint32_t>(place - distance);
    }
    std::uint64_t memoSize = 0;
    // The memo must fill the remaining bytes exactly, which rules out both a cut-off tail and
    // extra data.
    if (!reader.Next(&memoSize) || memoSize != reader.Rest().size()) return std::nullopt;
    std::optional<RunMemo> memo = DecodeRunMemo(reader.Rest(), last.pathKeys.size());
    // The memo is checked against the number of files read here, and its kept entries against the
    // sorted places, so the parts cannot disagree in length.
    if (!memo || memo->order.size() != last.lowest.size()) return std::nullopt;
    last.memo = std::move(*memo);
    return last;
}

namespace {

// Whether two of `keys` are equal.
bool AnyKeyTwice(std::vector<std::uint64_t> keys) {
    // Sorts its own copy, which brings equal keys side by side. The callers' lists must keep their
    // order, because a key's position names its file.
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

}  // namespace

// Gives for each path the index of the same, unaltered file in the last run, or kChangedFile when
// it is new or altered. Yields nothing at all when the keys cannot tell the files apart.
std::optional<std::vector<std::uint32_t>> UnchangedFiles(
    const LastRun& last, std::span<const std::string> paths,
    std::span<const std::optional<FileIdentity>> identities, unsigned threads) {
    // kChangedFile doubles as the mark for a changed file, so real indices have to stay below it.
    if (last.states.size() >= kChangedFile || paths.size() >= kChangedFile) return std::nullopt;
    const unsigned workers = WorkerThreadCount(threads);
    std::vector<std::uint64_t> keys(paths.size());
    ForRangesInParallel(paths.size(), workers, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) keys[k] = PathKey(paths[k]);
    });
    // Mostly the scan finds the very paths of the last run, in its order.
    const bool samePaths = keys == last.pathKeys;
    std::unordered_map<std::uint64_t, std::uint32_t> places;
    if (!samePaths) {
        // With a key held twice, a lookup could name the wrong file, so the whole comparison is
        // given up. When both lists agree place by place no lookup is made and the test is not
        // needed.
        if (AnyKeyTwice(keys) || AnyKeyTwice(last.pathKeys)) return std::nullopt;
        places.reserve(last.pathKeys.size());
        for (std::size_t k = 0; k < last.pathKeys.size(); ++k) {
            places.emplace(last.pathKeys[k], static_cast<std::uint32_t>(k));
        }
    }
    std::vector<std::uint32_t> from(paths.size(), kChangedFile);
    ForRangesInParallel(paths.size(), workers, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            std::uint32_t earlier = static_cast<std::uint32_t>(k);
            if (!samePaths) {
                const auto at = places.find(keys[k]);
                // A path unknown to the last run keeps the kChangedFile it was filled with.
                if (at == places.end()) continue;
                earlier = at->second;
            }
            const FileState state = k < identities.size() ? StateOf(identities[k]) : FileState{};
            // Presence is required as well as equality, since two files without an identity would
            // otherwise pass as unchanged. Threads write to different elements and just read
            // `places`, so no lock is needed.
            if (state.present && state == last.states[earlier]) from[k] = earlier;
        }
    });
    return from;
}

}  // namespace velmora
