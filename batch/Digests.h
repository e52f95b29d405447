#pragma once
// The contents of many drawings, read a few at once: a run hashes what it
// may render (to render each content once, and to know its known failures),
// a plan hashes what it names. The threads are joined before this returns,
// so the workers forked after it copy a process of one thread.
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/ContentDigest.h"

namespace vz::batch {

// One digest per path, in order; nullopt where the file cannot be read (the
// engine names why when its turn comes).
std::vector<std::optional<platform::posix::FileDigest>> digestFiles(const std::vector<std::string>& paths,
                                                                    unsigned threads);

} // namespace vz::batch
