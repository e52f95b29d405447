/*
 * For each watch's life, remember is the new-handler: a failed operator new sets a shared flag,
 * then throws bad_alloc. The destructor restores the previous handler.
 */
#include "engine/render/AllocationWatch.h"

#include <atomic>

namespace vz::engine::render {

namespace {

std::atomic<bool> allocationFailed{false};

[[noreturn]] void remember() {
    allocationFailed = true;
    throw std::bad_alloc();
}

} // namespace

// Each new watch clears the flag.
AllocationWatch::AllocationWatch() : previous_(std::set_new_handler(&remember)) { allocationFailed = false; }

AllocationWatch::~AllocationWatch() { std::set_new_handler(previous_); }

bool AllocationWatch::failed() const { return allocationFailed; }

} // namespace vz::engine::render
