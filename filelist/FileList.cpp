#include "filelist/FileList.h"

#include <algorithm>
#include <vector>

#include "platform/Failure.h"

namespace vz::filelist {

namespace {
constexpr std::int32_t IndexOutOfBounds = 35600;
}

// First cut: a plain vector. (To be replaced by a structure without
// quadratic removal for very long lists.)
struct FileList::Impl {
    struct Entry {
        EntryId id;
        std::string text;
    };
    std::vector<Entry> entries;
    EntryId nextId = 1;
    EntryId selected = NoEntry;

    const Entry& at(int index) const {
        if (index < 1 || index > static_cast<int>(entries.size()))
            throw Failure(IndexOutOfBounds, "Index out of bounds");
        return entries[static_cast<std::size_t>(index - 1)];
    }
};

FileList::FileList() : impl_(std::make_unique<Impl>()) {}
FileList::~FileList() = default;

int FileList::count() const { return static_cast<int>(impl_->entries.size()); }

void FileList::add(std::string text) {
    impl_->entries.push_back({impl_->nextId++, std::move(text)});
    if (observer_) observer_->inserted(count(), count());
}

const std::string& FileList::text(int index) const { return impl_->at(index).text; }

void FileList::setText(int index, std::string text) {
    const_cast<Impl::Entry&>(impl_->at(index)).text = std::move(text);
    if (observer_) observer_->textChanged(index);
}

void FileList::remove(int index) {
    const EntryId id = impl_->at(index).id;
    impl_->entries.erase(impl_->entries.begin() + (index - 1));
    if (impl_->selected == id) impl_->selected = NoEntry;
    if (observer_) observer_->removed(index, index);
}

void FileList::clear() {
    impl_->entries.clear();
    impl_->selected = NoEntry;
    if (observer_) observer_->cleared();
}

int FileList::selectedIndex() const { return impl_->selected == NoEntry ? 0 : indexOf(impl_->selected); }

void FileList::select(int index) {
    impl_->selected = index == 0 ? NoEntry : impl_->at(index).id;
    if (observer_) observer_->selectionChanged(index);
}

FileList::EntryId FileList::idAt(int index) const { return impl_->at(index).id; }

int FileList::indexOf(EntryId id) const {
    const auto& e = impl_->entries;
    const auto it = std::find_if(e.begin(), e.end(), [&](const Impl::Entry& x) { return x.id == id; });
    return it == e.end() ? 0 : static_cast<int>(it - e.begin()) + 1;
}

} // namespace vz::filelist
