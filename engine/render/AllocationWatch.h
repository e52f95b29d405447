#pragma once
// libvisio catches every exception its parse meets and answers "not parsed",
// an exhausted allocation among them, so a drawing too big for the memory
// cap would read as damaged. While a watch lives, a failed allocation of
// C++ code is remembered before it is thrown, and the caller can name the
// failure for what it was. (Allocations of C libraries, libxml2's, do not
// pass here: those still read as a parse failure.)
#include <new>

namespace vz::engine::render {

class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    // An allocation failed since the watch began.
    bool failed() const;

private:
    std::new_handler previous_;
};

} // namespace vz::engine::render
