#pragma once
// The list of drawings to export: the one holder of their paths. Ordered,
// 1-based, unsorted, duplicates allowed, one text per entry, at most one
// selected entry. The view only shows it (through an Observer).
//
// Built for long lists: appending, reading by index, removing and finding an
// entry by its id stay logarithmic (or bounded by a small chunk) in the count.
#include <cstdint>
#include <memory>
#include <string>

namespace vz::filelist {

class FileList {
public:
    // Stable identity of an entry object: kept while the entry is in the list,
    // never reused. Swapping texts leaves identities in place.
    using EntryId = std::uint64_t;
    static constexpr EntryId NoEntry = 0;

    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void inserted(int first, int last) = 0;   // 1-based, inclusive
        virtual void removed(int first, int last) = 0;
        virtual void textChanged(int index) = 0;
        virtual void selectionChanged(int index) = 0;     // 0: none
        virtual void cleared() = 0;
    };

    FileList();
    ~FileList();
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    void setObserver(Observer* observer) { observer_ = observer; }

    int count() const;
    void add(std::string text);
    // Throws Failure (35600, "Index out of bounds") outside 1..count().
    // The reference lasts until the list next changes: copy the text before
    // anything that may yield to the message loop.
    const std::string& text(int index) const;
    void setText(int index, std::string text);
    void remove(int index);
    void clear();

    int selectedIndex() const;        // 0 when none
    EntryId selectedId() const;       // NoEntry when none
    void select(int index);           // 0 clears the selection

    EntryId idAt(int index) const;    // throws like text()
    int indexOf(EntryId id) const;    // 0 when the entry has left the list

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Observer* observer_ = nullptr;
};

} // namespace vz::filelist
