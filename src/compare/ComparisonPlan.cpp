#include "compare/ComparisonPlan.h"

#include <exception>

#include "util/TextOrder.h"

namespace velmora {

std::string BoundKey(const PictureEntry& head, const ComparisonSettings& settings) {
    return KeyText(head.size, static_cast<std::int64_t>(settings.sameColor) * settings.sameWindow +
                                  SignatureOf(head));
}

std::string BoundKey(std::string_view headEntry, const ComparisonSettings& settings) {
    return BoundKey(ReadPictureEntry(headEntry), settings);
}

bool WindowWalk::NextHead(std::size_t* head) const {
    if (head_ + 1 >= entries_.size()) return false;
    *head = head_;
    return true;
}

bool WindowWalk::FormWindow(ComparisonWindow* window) {
    const std::string bound = BoundKey(entries_[head_], settings_);
    while (scan_ < entries_.size() && CompareKeyBytes(entries_[scan_].key, bound) <= 0) {
        ++scan_;
    }
    const bool formed = scan_ > head_ + 1;
    if (formed) *window = ComparisonWindow{head_, split_, scan_ - 1};
    split_ = scan_;
    AdvanceHead();
    return formed;
}

void WindowWalk::AdvanceHead() {
    const std::string_view key = entries_[head_].key;
    do {
        ++head_;
        if (head_ + 1 >= entries_.size()) break;
    } while (entries_[head_].key == key);
}

std::vector<ComparisonWindow> PlanWindows(const std::vector<std::string>& entries,
                                          const ComparisonSettings& settings) {
    return PlanWindows(ReadPictureEntries(entries), settings);
}

std::vector<ComparisonWindow> PlanWindows(const std::vector<PictureEntry>& entries,
                                          const ComparisonSettings& settings) {
    std::vector<ComparisonWindow> windows;
    WindowWalk walk(entries, settings);
    std::size_t head = 0;
    try {
        while (walk.NextHead(&head)) {
            ComparisonWindow window;
            if (walk.FormWindow(&window)) windows.push_back(window);
        }
    } catch (const std::exception&) {
        // The run meets the same error at the same head; no later window is compared.
    }
    return windows;
}

void DecidedPairs::Add(std::size_t i, std::size_t j, bool match) {
    verdicts_[{i, j}] = match;
    decodes_.insert(i);
    decodes_.insert(j);
}

std::optional<bool> DecidedPairs::Find(std::size_t i, std::size_t j) const {
    const auto found = verdicts_.find({i, j});
    if (found == verdicts_.end()) return std::nullopt;
    return found->second;
}

PictureRequestWalk::PictureRequestWalk(const ComparisonWindow& window, const DecidedPairs* decided)
    : window_(window),
      decided_(decided != nullptr && !decided->Empty() ? decided : nullptr),
      row_(window.first) {}

bool PictureRequestWalk::Next(PictureRequest* request) {
    bool decided = false;
    while (NextStep(request, &decided)) {
        if (!decided) return true;
    }
    return false;
}

bool PictureRequestWalk::NextStep(PictureRequest* request, bool* decided) {
    *decided = false;
    for (;;) {
        const std::size_t rowEnd = secondStage_ ? window_.last : window_.split;
        if (row_ >= rowEnd) {
            if (secondStage_) return false;
            secondStage_ = true;
            row_ = window_.split;
            rowStarted_ = false;
            continue;
        }
        if (!rowStarted_) {
            rowStarted_ = true;
            column_ = secondStage_ ? row_ + 1 : window_.split;
            const bool withoutPairs = column_ > window_.last;
            aGiven_ = decided_ == nullptr || (withoutPairs && !decided_->KnownToDecode(row_));
            if (aGiven_) {
                *request = PictureRequest{PictureSlot::kA, row_, row_};
                return true;
            }
            continue;
        }
        if (column_ <= window_.last) {
            if (decided_ != nullptr && decided_->Find(row_, column_)) {
                *decided = true;
                *request = PictureRequest{PictureSlot::kB, row_, column_++};
                return true;
            }
            if (!aGiven_) {
                aGiven_ = true;
                *request = PictureRequest{PictureSlot::kA, row_, row_};
                return true;
            }
            *request = PictureRequest{PictureSlot::kB, row_, column_++};
            return true;
        }
        ++row_;
        rowStarted_ = false;
    }
}

}  // namespace velmora
