#include "compare/RunOutcome.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cstdint>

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
        block_.reserve(kBlock + 256);
    }

    void Number(std::uint64_t value) {
        for (int k = 0; k < 8; ++k) block_.push_back(static_cast<char>(value >> (8 * k)));
        if (block_.size() >= kBlock) Hash();
    }
    void Signed(std::int64_t value) { Number(static_cast<std::uint64_t>(value)); }
    void Bytes(std::string_view bytes) {
        Number(bytes.size());
        block_.append(bytes);
        if (block_.size() >= kBlock) Hash();
    }
    std::string Digest() {
        Hash();
        std::string digest(SHA256_DIGEST_SIZE, '\0');
        sha256_digest(&context_, SHA256_DIGEST_SIZE,
                      reinterpret_cast<std::uint8_t*>(digest.data()));
        return digest;
    }

  private:
    static constexpr std::size_t kBlock = 1 << 16;

    void Hash() {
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
        for (int shift = 0; shift <= 63; shift += 7) {
            if (at_ >= bytes_.size()) return false;
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            *value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::string RunInputDigest(const std::vector<PictureEntry>& entries,
                           std::span<const std::optional<FileIdentity>> identities, int sameWindow,
                           const VerdictSettings& settings, unsigned threads) {
    // The entries in blocks of a fixed count, each block's digest made on
    // its own thread; the whole digest takes the blocks' in their order, so
    // that it does not depend on the threads.
    constexpr std::size_t kBlockEntries = 4096;
    const std::size_t blocks = (entries.size() + kBlockEntries - 1) / kBlockEntries;
    std::vector<std::string> blockDigests(blocks);
    // Each range of entries takes the blocks that start in it.
    ForRangesInParallel(entries.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t block = (begin + kBlockEntries - 1) / kBlockEntries;
             block * kBlockEntries < end; ++block) {
            InputDigest digest;
            const std::size_t last = std::min(entries.size(), (block + 1) * kBlockEntries);
            for (std::size_t index = block * kBlockEntries; index < last; ++index) {
                digest.Bytes(entries[index].line);
                const std::optional<FileIdentity>* identity =
                    index < identities.size() ? &identities[index] : nullptr;
                if (identity == nullptr || !*identity) {
                    digest.Number(0);
                    continue;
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
            blockDigests[block] = digest.Digest();
        }
    });
    InputDigest digest;
    digest.Bytes("velmora run input 2");
    digest.Signed(settings.sameColor);
    digest.Signed(settings.diffColorVol);
    digest.Signed(sameWindow);
    digest.Number(settings.pictureBytesLimit);
    digest.Number(settings.bitmapBytesLimit);
    digest.Number(entries.size());
    for (const std::string& block : blockDigests) digest.Bytes(block);
    return digest.Digest();
}

std::string EncodeRunOutcome(const RunOutcome& outcome) {
    std::string bytes;
    bytes.reserve(8 + outcome.recorded.size() * 4);
    PutNumber(bytes, kOutcomeForm);
    PutNumber(bytes, (outcome.lastHead ? 1u : 0u) | (outcome.lastPair ? 2u : 0u));
    if (outcome.lastHead) PutNumber(bytes, *outcome.lastHead);
    if (outcome.lastPair) {
        PutNumber(bytes, outcome.lastPair->first);
        PutNumber(bytes, outcome.lastPair->second);
    }
    PutNumber(bytes, outcome.recorded.size());
    for (const auto& [i, j] : outcome.recorded) {
        PutNumber(bytes, i);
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
    if (!reader.Next(&count) || count > bytes.size()) return std::nullopt;
    outcome.recorded.resize(static_cast<std::size_t>(count));
    for (RunOutcome::Pair& pair : outcome.recorded) {
        if (!readPair(&pair)) return std::nullopt;
    }
    if (!reader.AtEnd()) return std::nullopt;
    return outcome;
}

}  // namespace velmora
