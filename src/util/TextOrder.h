#pragma once

#include <string>
#include <string_view>
#include <vector>

// The order of the program's sorted lists (the sorted file list, the folder
// scan's list, the duplicate list): ascending without regard to letter case,
// with ties broken by byte order, so the order is total and the same on every
// run. Two lines are the same line only when they are byte-equal, since file
// names on this platform are case-sensitive.
//
// Letter case is folded for ASCII letters only; other bytes compare as
// unsigned values. List keys are made of digits, "x" and ":", none of which
// fold, so for attributed entries this order agrees with the byte-wise order
// of their keys.
namespace velmora {

// An ASCII capital letter as its small letter; every other byte as it is.
inline unsigned char FoldAsciiCase(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// <0, 0 or >0 as `a` sorts before, equal to or after `b`, ignoring case only.
int CompareTextIgnoreCase(std::string_view a, std::string_view b);

// <0, 0 or >0 in the total list order; 0 only when `a` and `b` are byte-equal.
int CompareListText(std::string_view a, std::string_view b);

struct ListTextLess {
    bool operator()(std::string_view a, std::string_view b) const {
        return CompareListText(a, b) < 0;
    }
};

// Keys compared as unsigned bytes; a text that begins the other is the smaller.
int CompareKeyBytes(std::string_view a, std::string_view b);

// Sorts `lines` in list order on up to `threads` threads (0: one per core):
// parts sorted apart, then merged two by two. The order is that of std::sort
// with ListTextLess, which orders any two different lines.
void SortInListOrder(std::vector<std::string>& lines, unsigned threads);

// A string list kept in list order that never holds two byte-equal lines.
class SortedStringList {
  public:
    // Adds `line` at its sorted place; returns false when an equal line is there.
    bool Add(std::string line);
    // Adds many lines at once, each at its sorted place, dropping those already
    // there; linear in the list's size rather than in their product, and in the
    // lines' number when they come mostly in order.
    void AddAll(std::vector<std::string> lines);
    void Clear() { lines_.clear(); }
    bool Contains(std::string_view line) const;

    const std::vector<std::string>& Lines() const { return lines_; }
    std::size_t Count() const { return lines_.size(); }
    bool Empty() const { return lines_.empty(); }
    const std::string& operator[](std::size_t i) const { return lines_[i]; }

  private:
    std::vector<std::string> lines_;
};

}  // namespace velmora
