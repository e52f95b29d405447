// Placeholder until the renderer lands.
#include <cstdio>

#include "engine/EngineMain.h"

namespace vz::engine {
int runOneShot(int, char**) {
    std::fprintf(stderr, "vellumizer-engine: rendering is not built yet\n");
    return exitcode::Internal;
}
} // namespace vz::engine
