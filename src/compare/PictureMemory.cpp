/*
 * Bounds the memory of decoded pictures by two separate means. Pictures decoded ahead draw a
 * charge from a shared, locked budget, and the charge travels inside the picture's own allocation
 * until the last holder drops it. The run's own pair takes no charge: HeldPair measures it against
 * its limit, first by the size the entry promises and again by the size really decoded. Prepare
 * has to come before the decoding and Hold after it.
 */
#include "compare/PictureMemory.h"

#include <charconv>
#include <system_error>
#include <utility>

#include "filelist/ListEntry.h"
#include "signature/JpegDecoder.h"
#include "util/TextHelpers.h"

namespace velmora {
namespace {

// A decoded picture and the memory charge that goes with it.
struct ChargedBitmap {
    Bitmap bitmap;
    PictureCharge charge;
};

std::string MegabytesText(std::uint64_t bytes) {
    constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
    return std::to_string(bytes / kMegabyte + (bytes % kMegabyte != 0 ? 1 : 0));
}

}  // namespace

std::uint64_t ReducedPictureBytes(const PictureEntry& entry) {
    const std::uint64_t width = entry.width;
    const std::uint64_t height = entry.height;
    // Each side is rounded up to whole blocks of 8: 1001 by 800 gives 126 * 100 pixels of 4 bytes,
    // 50400 bytes.
    return ((width + 7) / 8) * ((height + 7) / 8) * sizeof(std::uint32_t);
}

std::uint64_t ReducedPictureBytes(std::string_view entry) {
    return ReducedPictureBytes(ReadPictureEntry(entry));
}

// The source is left without a budget, so its destructor gives nothing back and the bytes are
// returned once.
PictureCharge::PictureCharge(PictureCharge&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

PictureCharge& PictureCharge::operator=(PictureCharge&& other) noexcept {
    if (this != &other) {
        if (budget_ != nullptr) budget_->Give(bytes_);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

PictureCharge::~PictureCharge() {
    if (budget_ != nullptr) budget_->Give(bytes_);
}

std::optional<PictureCharge> PictureBudget::TryTake(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    // Written as a subtraction because used_ never exceeds limit_, while used_ + bytes could wrap
    // round.
    if (bytes > limit_ - used_) return std::nullopt;
    used_ += bytes;
    return PictureCharge(this, bytes);
}

void PictureBudget::Give(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
}

Picture DecodeCharged(const PictureSource& source, const std::string& path, PictureCharge charge) {
    auto decoded = std::make_shared<ChargedBitmap>();
    source(path, decoded->bitmap);
    if (decoded->bitmap.ByteSize() > charge.Bytes()) return nullptr;
    decoded->charge = std::move(charge);
    // The returned pointer shows the bitmap but owns the whole ChargedBitmap, which keeps the
    // charge alive as long as the picture.
    return Picture(decoded, &decoded->bitmap);
}

Picture DecodeForRun(const PictureSource& source, const std::string& path) {
    auto bitmap = std::make_shared<Bitmap>();
    source(path, *bitmap);
    return bitmap;
}

void HeldPair::Prepare(PictureSlot slot, std::size_t index) {
    b_.reset();
    if (slot == PictureSlot::kA) a_.reset();
    CheckFits(index, ReducedPictureBytes(entries_[index]));
}

const Bitmap& HeldPair::Hold(PictureSlot slot, std::size_t index, Picture picture) {
    // Prepare must have dropped the old A by now, or a new A would be counted beside it. The
    // picture must not be null.
    CheckFits(index, picture->ByteSize());
    Picture& held = slot == PictureSlot::kA ? a_ : b_;
    held = std::move(picture);
    return *held;
}

void HeldPair::Release() {
    a_.reset();
    b_.reset();
}

void HeldPair::CheckFits(std::size_t index, std::uint64_t bytes) const {
    const std::uint64_t beside = a_ ? a_->ByteSize() : 0;
    if (bytes <= limit_ && beside <= limit_ - bytes) return;
    // The sum is capped at the largest value, so the message cannot show a small, wrapped total.
    const std::uint64_t total = bytes > UINT64_MAX - beside ? UINT64_MAX : bytes + beside;
    throw DecodeError(DecodeFailure::kTooLarge,
                      "画像が大きすぎて比較できません: " + std::string(entries_[index].path) +
                          " (比較に " + MegabytesText(total) + " MB 必要、上限 " +
                          MegabytesText(limit_) + " MB)");
}

}  // namespace velmora
