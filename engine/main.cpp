#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "engine/EngineMain.h"
#include "engine/Limits.h"
#include "platform/EngineContract.h"
#include "platform/posix/ResourceLimits.h"
#include "VersionText.h"

// AddressSanitizer reserves terabytes of address space for its shadow memory,
// so a sanitizer build runs without the cap (GCC says so by
// __SANITIZE_ADDRESS__, clang by __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define VZ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VZ_ADDRESS_SANITIZER 1
#endif
#endif

int main(int argc, char** argv) {
    using namespace vz::engine;
    // glibc maps every block above its threshold (128 KB, rising as blocks
    // are freed) afresh and unmaps it when freed, and hands heap back
    // whenever 128 KB are free at its top: a heavy drawing's pictures,
    // paths and XML buffers then fault their pages in again and again. Kept
    // in the heap instead, the corpus's heaviest drawings take 4-20 % less
    // processor time in the one-shot mode at the same peak;
    // the engine hands freed heap back itself where that pays
    // (render/Drawing.cpp). tcmalloc and mimalloc were faster still but
    // raised the peaks by 5-18 MB.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    ::mallopt(M_TOP_PAD, 16 << 20);
#ifndef VZ_ADDRESS_SANITIZER
    // Before any mode: a hostile drawing meets a failed allocation, never the machine's last byte.
    vz::platform::posix::limitAddressSpace(MemoryLimit);
#endif
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vellumizer-engine %s\n", vz::version::Text);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--render") == 0) return runOneShot(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--server") == 0) return runServer(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--install-printer") == 0) return installPrinter(argc, argv);
    std::fprintf(stderr,
                 "usage: vellumizer-engine --render [--timeout SECONDS] INPUT OUTPUT.pdf\n"
                 "       vellumizer-engine --server\n"
                 "       vellumizer-engine --install-printer\n"
                 "       vellumizer-engine --version\n");
    return vz::contract::exitcode::Usage;
}
