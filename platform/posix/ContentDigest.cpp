/*
 * Computes SHA-256 digests as lower-case hex. A regular file is streamed through an OpenSSL
 * context in 1 MiB reads and paired with its size and times from fstat; bytes in memory are hashed
 * in one update.
 */
#include "platform/posix/ContentDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/posix/UniqueFd.h"

namespace vz::platform::posix {

namespace {

struct ContextFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Context newContext() {
    Context c(EVP_MD_CTX_new());
    // nullptr when the context cannot be allocated or initialised; callers turn that into ENOMEM
    // or an empty string.
    if (!c || EVP_DigestInit_ex(c.get(), EVP_sha256(), nullptr) != 1) return nullptr;
    return c;
}

std::string finish(EVP_MD_CTX* c) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(c, digest, &length);
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xa7 becomes "a7", so the 32 bytes of SHA-256 give 64 digits.
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 15];
    }
    return text;
}

// 2 s and 5 ns give 2000000005.
std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

} // namespace

std::optional<FileDigest> digestFile(const std::string& path) {
    // O_NONBLOCK keeps open from hanging on a FIFO with no writer; fstat then rejects anything
    // that is not a regular file.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return std::nullopt;
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const Context c = newContext();
    if (!c) {
        errno = ENOMEM;
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        EVP_DigestUpdate(c.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    // size is st_size from before the read, not the count of bytes hashed.
    return FileDigest{finish(c.get()), static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::string sha256Hex(std::string_view bytes) {
    const Context c = newContext();
    // Returns an empty string when the context cannot be created.
    if (!c) return {};
    EVP_DigestUpdate(c.get(), bytes.data(), bytes.size());
    return finish(c.get());
}

} // namespace vz::platform::posix
