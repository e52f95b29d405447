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
