#include "filelist/FileList.h"

#include <algorithm>
#include <vector>

#include "platform/Failure.h"

namespace vz::filelist {

namespace {
constexpr std::int32_t IndexOutOfBounds = 35600;
// Entries per chunk: small enough that an erase inside a chunk is cheap,
// large enough that the chunk table stays short for six-figure lists.
constexpr std::size_t ChunkCapacity = 512;
} // namespace

// A chunked sequence. Entries are only ever appended with rising ids and the
// order changes only by removal (reordering swaps texts, not entries), so ids
// rise along the list: an id is found by two binary searches.
struct FileList::Impl {
    struct Entry {
        EntryId id;
        std::string text;
    };
    using Chunk = std::vector<Entry>;

    std::vector<Chunk> chunks;          // never holds an empty chunk
    std::vector<std::size_t> starts;    // 0-based position of each chunk's first entry
    std::size_t validStarts = 0;        // starts[0 .. validStarts) are up to date
    std::size_t size = 0;
    EntryId nextId = 1;
    EntryId selected = NoEntry;

    void refreshStarts() {
        starts.resize(chunks.size());
        for (std::size_t k = validStarts; k < chunks.size(); ++k)
            starts[k] = k == 0 ? 0 : starts[k - 1] + chunks[k - 1].size();
        validStarts = chunks.size();
    }

    // Chunk and offset of a 1-based index; throws outside 1..size.
    std::pair<std::size_t, std::size_t> locate(int index) {
        if (index < 1 || static_cast<std::size_t>(index) > size)
            throw Failure(IndexOutOfBounds, "Index out of bounds");
        refreshStarts();
        const std::size_t pos = static_cast<std::size_t>(index - 1);
        const auto it = std::upper_bound(starts.begin(), starts.end(), pos);
        const std::size_t k = static_cast<std::size_t>(it - starts.begin()) - 1;
        return {k, pos - starts[k]};
    }

    Entry& at(int index) {
        const auto [k, off] = locate(index);
        return chunks[k][off];
    }

    void append(std::string text) {
        if (chunks.empty() || chunks.back().size() >= ChunkCapacity) {
            chunks.emplace_back();
            chunks.back().reserve(ChunkCapacity);
        }
        chunks.back().push_back({nextId++, std::move(text)});
        ++size;
    }

    void erase(int index) {
        const auto [k, off] = locate(index);
        Chunk& c = chunks[k];
        c.erase(c.begin() + static_cast<std::ptrdiff_t>(off));
        --size;
        if (c.empty()) {
            chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(k));
            validStarts = std::min(validStarts, k);
            return;
        }
        if (k + 1 < chunks.size() && c.size() + chunks[k + 1].size() <= ChunkCapacity / 2) {
            // Merge thin neighbours so scattered removals do not leave a long
            // table of nearly empty chunks.
            Chunk& next = chunks[k + 1];
            c.insert(c.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
            chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(k + 1));
        }
        validStarts = std::min(validStarts, k + 1);
    }

    int indexOf(EntryId id) {
        if (id == NoEntry || chunks.empty()) return 0;
        // Last chunk whose first id is not above id.
        const auto cit = std::upper_bound(chunks.begin(), chunks.end(), id,
                                          [](EntryId v, const Chunk& c) { return v < c.front().id; });
        if (cit == chunks.begin()) return 0;
        const std::size_t k = static_cast<std::size_t>(cit - chunks.begin()) - 1;
        const Chunk& c = chunks[k];
        const auto eit = std::lower_bound(c.begin(), c.end(), id,
                                          [](const Entry& e, EntryId v) { return e.id < v; });
        if (eit == c.end() || eit->id != id) return 0;
        refreshStarts();
        return static_cast<int>(starts[k] + static_cast<std::size_t>(eit - c.begin())) + 1;
    }
};

FileList::FileList() : impl_(std::make_unique<Impl>()) {}
FileList::~FileList() = default;

int FileList::count() const { return static_cast<int>(impl_->size); }

void FileList::add(std::string text) {
    impl_->append(std::move(text));
    if (observer_) observer_->inserted(count(), count());
}

const std::string& FileList::text(int index) const { return impl_->at(index).text; }

void FileList::setText(int index, std::string text) {
    impl_->at(index).text = std::move(text);
    if (observer_) observer_->textChanged(index);
}

void FileList::remove(int index) {
    const EntryId id = impl_->at(index).id;
    impl_->erase(index);
    if (impl_->selected == id) impl_->selected = NoEntry;
    if (observer_) observer_->removed(index, index);
}

void FileList::clear() {
    impl_->chunks.clear();
    impl_->starts.clear();
    impl_->validStarts = 0;
    impl_->size = 0;
    impl_->selected = NoEntry;
    if (observer_) observer_->cleared();
}

int FileList::selectedIndex() const { return impl_->indexOf(impl_->selected); }

FileList::EntryId FileList::selectedId() const {
    return impl_->indexOf(impl_->selected) == 0 ? NoEntry : impl_->selected;
}

void FileList::select(int index) {
    impl_->selected = index == 0 ? NoEntry : impl_->at(index).id;
    if (observer_) observer_->selectionChanged(index);
}

FileList::EntryId FileList::idAt(int index) const { return impl_->at(index).id; }

int FileList::indexOf(EntryId id) const { return impl_->indexOf(id); }

} // namespace vz::filelist
