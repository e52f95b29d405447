#include "engine/render/BoundedInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <vector>

#include "platform/posix/UniqueFd.h"

namespace vz::engine::render {

namespace {

std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "Shape", whatever its namespace prefix.
bool isShape(const std::string& name) {
    const size_t colon = name.find(':');
    return std::string_view(name).substr(colon == std::string::npos ? 0 : colon + 1) == "Shape";
}

constexpr size_t kChunk = 65536;  // read at a time

} // namespace

void XmlCensus::startPart(std::string name) {
    part_ = std::move(name);
    state_ = State::Text;
    last_[0] = last_[1] = 0;
}

void XmlCensus::refuse(std::string clause) {
    if (refusal_.empty()) refusal_ = std::move(clause);
}

std::string XmlCensus::where() const { return part_.empty() ? std::string() : " in \"" + part_ + "\""; }

void XmlCensus::endName() {
    if (isShape(name_) && ++shapes_ > bounds_.shapes)
        refuse("it has more than " + std::to_string(bounds_.shapes) + " shapes");
}

bool XmlCensus::feed(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && refusal_.empty()) {
        const char c = *p;
        switch (state_) {
        case State::Text: {
            const void* open = std::memchr(p, '<', static_cast<size_t>(end - p));
            if (!open) return true;
            p = static_cast<const char*>(open);
            state_ = State::Open;
            break;
        }
        case State::Open:
            if (c == '/') {
                state_ = State::EndTag;
            } else if (c == '?') {
                state_ = State::Instruction;
            } else if (c == '!') {
                bang_.clear();
                state_ = State::Bang;
            } else {
                if (++elements_ > bounds_.elements)
                    refuse("it has more than " + std::to_string(bounds_.elements) + " XML elements");
                attributes_ = 0;
                name_.assign(1, c);
                state_ = State::Name;
            }
            break;
        case State::Name:
            if (isSpace(c) || c == '/' || c == '>') {
                endName();
                state_ = c == '>' ? State::Text : State::Tag;
            } else if (name_.size() < 64) {
                name_ += c;
            }
            break;
        case State::Tag:
            if (c == '"' || c == '\'') {
                quote_ = c;
                state_ = State::Quoted;
            } else if (c == '=') {
                if (++attributes_ > bounds_.attributesPerElement)
                    refuse("an element" + where() + " has more than " + std::to_string(bounds_.attributesPerElement) +
                           " attributes");
            } else if (c == '>') {
                state_ = State::Text;
            }
            break;
        case State::Quoted: {
            const void* close = std::memchr(p, quote_, static_cast<size_t>(end - p));
            if (!close) return true;
            p = static_cast<const char*>(close);
            state_ = State::Tag;
            break;
        }
        case State::EndTag:
            if (c == '>') state_ = State::Text;
            break;
        case State::Instruction:
            if (c == '>' && last_[1] == '?') state_ = State::Text;
            break;
        case State::Bang:
            bang_ += c;
            if (bang_ == "--") {
                state_ = State::Comment;
                last_[0] = last_[1] = 0;
                ++p;
                continue;
            }
            if (bang_ == "[CDATA[") {
                state_ = State::CData;
                last_[0] = last_[1] = 0;
                ++p;
                continue;
            }
            if (std::string_view("--").starts_with(bang_) || std::string_view("[CDATA[").starts_with(bang_)) break;
            state_ = State::Declaration;
            continue;  // the byte belongs to the declaration
        case State::Comment:
            if (c == '>' && last_[0] == '-' && last_[1] == '-') state_ = State::Text;
            break;
        case State::CData:
            if (c == '>' && last_[0] == ']' && last_[1] == ']') state_ = State::Text;
            break;
        case State::Declaration:
            if (c == '[') {
                refuse((part_.empty() ? std::string("it") : "\"" + part_ + "\"") +
                       " declares a document type of its own, which Visio never writes");
            } else if (c == '"' || c == '\'') {
                quote_ = c;
                state_ = State::DeclarationQuoted;
            } else if (c == '>') {
                state_ = State::Text;
            }
            break;
        case State::DeclarationQuoted:
            if (c == quote_) state_ = State::Declaration;
            break;
        }
        last_[0] = last_[1];
        last_[1] = *p;
        ++p;
    }
    return refusal_.empty();
}

// The package as libzip reads it: members are unpacked by a reader that
// stops at the bound, where librevenge's own would unpack them whole.
struct BoundedInput::Package {
    struct Close {
        void operator()(zip_t* z) const { zip_discard(z); }
    };
    std::unique_ptr<zip_t, Close> zip;
};

BoundedInput::BoundedInput(const std::string& path, ContainerKind kind, const InputBounds& bounds)
    : path_(path), kind_(kind), bounds_(bounds), file_(path.c_str()), census_(bounds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (kind == ContainerKind::Zip) {
        if (size > bounds_.packageBytes)
            refuse("the file is " + megabytes(size) + ", more than the " + megabytes(bounds_.packageBytes) +
                   " the engine reads of one package");
        else
            openPackage();
    } else if (size > bounds_.partBytes) {
        refuse("the file is " + megabytes(size) + ", more than the " + megabytes(bounds_.partBytes) +
               " the engine reads of one drawing");
    } else if (kind == ContainerKind::Xml) {
        checkXmlFile();
    }
}

BoundedInput::~BoundedInput() = default;

void BoundedInput::refuse(std::string clause) {
    if (refusal_.empty()) refusal_ = std::move(clause);
}

void BoundedInput::checkXmlFile() {
    platform::posix::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return;  // libvisio meets the same error and reports it its way
    std::vector<char> buffer(kChunk);
    census_.startPart("");
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n <= 0) break;
        if (!census_.feed(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
            refuse(census_.refusal());
            return;
        }
    }
}

// Declared sizes are checked before anything is unpacked: a package that
// owns up to more than the bounds is refused without reading a member.
bool BoundedInput::openPackage() {
    if (packageTried_) return package_ != nullptr;
    packageTried_ = true;
    int error = 0;
    std::unique_ptr<zip_t, Package::Close> zip(zip_open(path_.c_str(), ZIP_RDONLY, &error));
    // A package libzip cannot read hands out no members: libvisio then finds it damaged.
    if (!zip) return false;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0) return false;
    if (static_cast<std::uint64_t>(count) > bounds_.members) {
        refuse("it has " + std::to_string(count) + " members, more than the " + std::to_string(bounds_.members) +
               " the engine reads of one package");
        return false;
    }
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            continue;
        if (st.size > bounds_.partBytes) {
            refuse("its member \"" + std::string(st.name ? st.name : "") + "\" would unpack to " + megabytes(st.size) +
                   ", more than the " + megabytes(bounds_.partBytes) + " the engine reads of one member");
            return false;
        }
        total += st.size;
    }
    if (total > bounds_.packageBytes) {
        refuse("its members would unpack to " + megabytes(total) + " in all, more than the " +
               megabytes(bounds_.packageBytes) + " the engine reads of one package");
        return false;
    }
    package_ = std::make_unique<Package>(Package{std::move(zip)});
    return true;
}

librevenge::RVNGInputStream* BoundedInput::getSubStreamByName(const char* name) {
    if (!name || !refusal_.empty()) return nullptr;
    // librevenge takes a file for OLE storage when it has the OLE signature, and for a package otherwise.
    if (kind_ == ContainerKind::Ole || !file_.isStructured()) return file_.getSubStreamByName(name);
    if (!openPackage()) return nullptr;
    const zip_int64_t index = zip_name_locate(package_->zip.get(), name, ZIP_FL_ENC_RAW);
    return index < 0 ? nullptr : member(index, name);
}

librevenge::RVNGInputStream* BoundedInput::getSubStreamById(unsigned id) {
    return getSubStreamByName(file_.subStreamName(id));
}

librevenge::RVNGInputStream* BoundedInput::member(std::int64_t index, const std::string& name) {
    struct Close {
        void operator()(zip_file_t* f) const { zip_fclose(f); }
    };
    zip_t* zip = package_->zip.get();
    // A member is held to what it declares (no more than partBytes, checked
    // at open): one that unpacks to more lies about its size, the way a bomb
    // does, and is refused at the first byte past it.
    std::uint64_t bound = bounds_.partBytes;
    zip_stat_t st;
    zip_stat_init(&st);
    const bool declared = zip_stat_index(zip, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &st) == 0 &&
                          (st.valid & ZIP_STAT_SIZE) && st.size <= bound;
    if (declared) bound = st.size;
    std::unique_ptr<zip_file_t, Close> in(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
    if (!in) return nullptr;
    std::vector<unsigned char> data, chunk(kChunk);
    if (declared) data.reserve(static_cast<size_t>(bound));
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), chunk.data(), chunk.size());
        if (n < 0) return nullptr;  // damaged: libvisio takes it as missing
        if (n == 0) break;
        data.insert(data.end(), chunk.begin(), chunk.begin() + n);
        if (data.size() > bound) {
            refuse("its member \"" + name + "\" unpacks to more than " +
                   (declared ? "the " + std::to_string(bound) + " bytes it declares"
                             : "the " + megabytes(bound) + " the engine reads of one member"));
            return nullptr;
        }
    }
    if (data.empty()) return nullptr;
    if (counted_.insert(name).second) {
        unpacked_ += data.size();
        if (unpacked_ > bounds_.packageBytes) {
            refuse("its members unpack to more than the " + megabytes(bounds_.packageBytes) +
                   " the engine reads of one package");
            return nullptr;
        }
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        if (sniffContainer(std::string(text.substr(0, 512))) == ContainerKind::Xml) {
            census_.startPart(name);
            if (!census_.feed(text)) {
                refuse(census_.refusal());
                return nullptr;
            }
        }
    }
    return std::make_unique<librevenge::RVNGStringStream>(data.data(), static_cast<unsigned>(data.size())).release();
}

} // namespace vz::engine::render
