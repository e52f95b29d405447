// Placeholder until the automation server lands.
#include <cstdio>

#include "engine/EngineMain.h"

namespace vz::engine {
int runServer(int, char**) {
    std::fprintf(stderr, "vellumizer-engine: server mode is not built yet\n");
    return exitcode::Internal;
}
int installPrinter(int, char**) { return exitcode::Ok; }
} // namespace vz::engine
