/*
 * Blocks SIGINT, SIGTERM and SIGHUP for the object's lifetime and receives them through a
 * non-blocking signalfd instead. The destructor closes it and puts the earlier mask back; check
 * drains what is queued and keeps the first signal.
 */
#include "batch/Interruption.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vz::batch {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    return set;
}

} // namespace

Interruption::Interruption() {
    const sigset_t set = stopSignals();
    if (::sigprocmask(SIG_BLOCK, &set, &old_) != 0) throw std::system_error(errno, std::generic_category(), "sigprocmask");
    fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_) {
        const int err = errno;
        ::sigprocmask(SIG_SETMASK, &old_, nullptr);
        throw std::system_error(err, std::generic_category(), "signalfd");
    }
}

Interruption::~Interruption() {
    fd_.reset();
    ::sigprocmask(SIG_SETMASK, &old_, nullptr);
}

int Interruption::check() {
    signalfd_siginfo info{};
    // Reads until the non-blocking descriptor is empty, so it stops polling readable; only the
    // first signal is kept, later ones are consumed.
    while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        if (!signal_) signal_ = static_cast<int>(info.ssi_signo);
    return signal_;
}

} // namespace vz::batch
