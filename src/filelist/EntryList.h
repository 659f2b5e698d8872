#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The file list's lines: byte strings. In sorted mode the lines stay in list
// order (util/TextOrder.h) and new lines go to their sorted places; in
// unsorted mode they keep the order they were added in.
namespace velmora {

// Told of every change, before and after it, so that a view can follow the
// list without copying it. Bulk changes arrive as one reset.
class EntryListObserver {
  public:
    virtual ~EntryListObserver() = default;
    virtual void BeginReset() = 0;
    virtual void EndReset() = 0;
    // Rows first .. first + count - 1 are about to be inserted.
    virtual void BeginInsert(std::size_t first, std::size_t count) = 0;
    virtual void EndInsert() = 0;
    virtual void BeginRemove(std::size_t row) = 0;
    virtual void EndRemove() = 0;
    virtual void LineChanged(std::size_t row) = 0;
};

class EntryList {
  public:
    void SetObserver(EntryListObserver* observer) { observer_ = observer; }

    std::size_t Count() const { return lines_.size(); }
    const std::string& Line(std::size_t i) const { return lines_[i]; }
    const std::vector<std::string>& Lines() const { return lines_; }

    bool Sorted() const { return sorted_; }
    // Switching to sorted mode sorts the lines; switching back keeps their order.
    void SetSorted(bool sorted);

    void Add(std::string line);
    // Adds the lines in their order, or each into its sorted place, in one change.
    void AddLines(std::vector<std::string> lines);
    // Replaces every line in one change (sorted first when the list is sorted).
    void SetLines(std::vector<std::string> lines);
    // Moves every line out in one change, leaving the list empty.
    std::vector<std::string> TakeLines();
    void SetLine(std::size_t i, std::string line);
    void Delete(std::size_t i);
    void Clear();

  private:
    void BeginReset();
    void EndReset();

    std::vector<std::string> lines_;
    bool sorted_ = false;
    EntryListObserver* observer_ = nullptr;
};

}  // namespace velmora
