// The engine's server and printer-install modes.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "engine/EngineMain.h"
#include "engine/server/Application.h"
#include "engine/server/AutomationServer.h"
#include "platform/EngineContract.h"
#include "platform/Failure.h"
#include "platform/posix/PosixKeyStore.h"
#include "platform/posix/PosixPrinters.h"

namespace vz::engine {

namespace exitcode = contract::exitcode;

// Test hook: with VZ_TEST_PAUSE_PARSE=FILE in the environment, opening a
// drawing creates FILE and then waits a minute before parsing, so a test can
// signal the engine in the middle of a parse whatever the machine's speed.
void pauseParseForTests() {
    const char* signal = std::getenv("VZ_TEST_PAUSE_PARSE");
    if (!signal || !*signal) return;
    if (std::FILE* f = std::fopen(signal, "w")) std::fclose(f);
    std::this_thread::sleep_for(std::chrono::minutes(1));
}

// vellumizer-engine --server [--connection-fd N]
// N is the creator's end of a connected socket pair, served like any client.
int runServer(int argc, char** argv) {
    ServerOptions options;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--connection-fd") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long fd = std::strtol(argv[++i], &end, 10);
            struct stat st{};
            if (!end || *end || fd < 3 || fd > 1024 || ::fstat(static_cast<int>(fd), &st) != 0 ||
                !S_ISSOCK(st.st_mode)) {
                std::fprintf(stderr, "vellumizer-engine: --connection-fd needs an open socket\n");
                return exitcode::Usage;
            }
            options.connectionFd = static_cast<int>(fd);
        } else {
            std::fprintf(stderr, "vellumizer-engine: unknown server argument %s\n", argv[i]);
            return exitcode::Usage;
        }
    }
    std::optional<TerminationSignals> signals;
    try {
        // Before the application starts its threads, so they all leave the signals to the server.
        signals.emplace();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "vellumizer-engine: %s\n", e.what());
        return 1;
    }
    // Leaked on purpose: freeing a big drawing's recording can take seconds,
    // and the client is waiting for the process to end.
    struct Instance {
        platform::posix::PosixPrinters printers;
        platform::posix::PosixKeyStore keys;
        Application app{[](const std::string& path) {
                            pauseParseForTests();
                            return Drawing::open(path);
                        },
                        printers, keys};
    };
    auto* instance = new Instance;
    const int status = serve(options, instance->app, *signals);
    std::fflush(nullptr);
    std::_Exit(status);
}

int installPrinter(int, char**) {
    try {
        platform::posix::PosixPrinters printers;
        const std::string printer(contract::PdfWriterPrinter);
        const bool added = printers.install(printer, platform::posix::PdfWriterDriver);
        std::printf("%s \"%s\" for this user (%s)\n", added ? "Installed the printer" : "Already installed:",
                    printer.c_str(), printers.file().c_str());
        return exitcode::Ok;
    } catch (const Failure& f) {
        std::fprintf(stderr, "vellumizer-engine: cannot install the printer: %s\n", f.description().c_str());
        return exitcode::WriteFailed;
    }
}

} // namespace vz::engine
