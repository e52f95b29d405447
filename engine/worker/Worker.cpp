#include "engine/worker/Worker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/Outcome.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Paths.h"
#include "platform/posix/ResourceLimits.h"

namespace vz::engine::worker {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = contract::DrawingErrorKind;
using platform::posix::UniqueFd;
namespace frames = platform::posix::frames;

// A job is a few hundred bytes on a socket its worker drains: handing it over
// waits only when the worker is gone or stuck, which check() then finds.
constexpr auto JobHandOver = std::chrono::seconds(10);

// Jobs and reports travel as frames (platform/posix/Frames.h) over socket
// pairs. A job is "input\0output\0thumbnail"; a report "written" or a kind's
// name, then pages, bytes, the drawing's SHA-256, the warnings
// (tab-separated) and the sentence, each after a line break.
constexpr char Written[] = "written";
// Beyond this a sentence and a worker's printing are cut.
constexpr std::size_t MaxSentence = 16 * 1024;
constexpr std::size_t MaxHeard = 4 * 1024;

// The contract's sentence names whole seconds: a shorter limit counts as one.
std::string timedOut(const std::string& input, const Limits& limits) {
    return contract::timedOutSentence(input, std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(limits.time).count()));
}

// --- in the worker --------------------------------------------------------

std::uint64_t addressSpaceInUse() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long pages = 0;
    const int got = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    return got == 1 ? pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Processor time for the next job on top of what the worker has used: at the
// limit SIGXCPU ends the worker. A backstop: the wall clock on the other side
// ends a job first, unless this process is stopped (Ctrl-Z). Only the soft
// limit moves: a process without privileges cannot raise a hard limit again,
// so a lowered one would end a reused worker once its jobs together had used
// the first job's allowance.
void limitProcessorTime(const Limits& limits) {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    const double spent = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                         static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    const auto soft = static_cast<rlim_t>(std::ceil(spent + static_cast<double>(limits.time.count()) / 1000.0)) + 1;
    rlimit current{};
    ::getrlimit(RLIMIT_CPU, &current);
    rlimit wanted{std::min(soft, current.rlim_max), current.rlim_max};
    ::setrlimit(RLIMIT_CPU, &wanted);
}

void misbehaveForTests(const std::string& input, int jobsBefore) {
    const char* faults = std::getenv("VZ_TEST_WORKER_FAULTS");
    if (!faults) return;
    const std::string wanted = platform::posix::nameOf(input) + "=";
    std::string_view rest(faults);
    while (!rest.empty()) {
        const std::string_view item = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        if (!item.starts_with(wanted)) continue;
        const std::string_view fault = item.substr(wanted.size());
        if (fault == "hang")
            for (;;) ::pause();
        if (fault == "crash" || (fault == "crash-if-used" && jobsBefore > 0)) ::raise(SIGSEGV);
        if (fault == "hog") {
            // Address space only, never touched: refused by the limit, not by the machine.
            std::vector<std::unique_ptr<char[]>> held;
            for (int i = 0; i < 1024; ++i) held.emplace_back(new char[64 << 20]);
        }
    }
}

std::string render(const std::string& input, const std::string& output, const std::string& thumbnail, int jobsBefore) {
    DrawingOutcome o;
    try {
        misbehaveForTests(input, jobsBefore);
        o = renderToPdf(input, output, {}, thumbnail);
    } catch (...) {
        o = failureOutcome(input);
    }
    const std::string_view name = o.kind ? contract::infoOf(*o.kind).name : std::string_view(Written);
    std::string warnings;
    for (const std::string& w : o.warnings) {
        // A tab or line break (a path may hold one) would end the warning
        // early: it travels as the escape a terminal line shows for it.
        std::string one;
        for (const char c : std::string_view(w).substr(0, MaxSentence))
            one += c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
        warnings += (warnings.empty() ? "" : "\t") + one;
    }
    return std::string(name) + "\n" + std::to_string(o.pages) + "\n" + std::to_string(o.bytes) + "\n" + o.sha256 + "\n" +
           warnings + "\n" + o.message.substr(0, MaxSentence);
}

// memoryCap: the whole address space it may map, ~0 for no limit.
int serve(std::uint64_t memoryCap, int jobsFd, int reportFd, int talkFd, pid_t parent, const Limits& limits) {
    // Ends with its parent, whatever kills that.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) return 1;
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) ::dup2(nothing, 0);
    ::dup2(talkFd, 1);
    ::dup2(talkFd, 2);
    rlimit noCore{0, 0};  // a crash leaves no core file in the user's folders
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (memoryCap != ~0ull) platform::posix::limitAddressSpace(memoryCap);
    int jobsBefore = 0;
    for (std::string job; frames::receiveFrame(jobsFd, job, frames::NoDeadline) == frames::Io::Ok; ++jobsBefore) {
        // input NUL output NUL thumbnail ("" none)
        const auto nul = job.find('\0');
        const auto nul2 = nul == std::string::npos ? nul : job.find('\0', nul + 1);
        if (nul2 == std::string::npos) return 1;
        limitProcessorTime(limits);
        const std::string report =
            render(job.substr(0, nul), job.substr(nul + 1, nul2 - nul - 1), job.substr(nul2 + 1), jobsBefore);
        if (frames::sendFrame(reportFd, report, frames::NoDeadline) != frames::Io::Ok) return 1;
    }
    return 0;  // no more jobs, or the parent is gone
}

// --- in the parent --------------------------------------------------------

// Reads what is there now, handing each piece to take; false at the end.
template <typename Take>
bool drain(int fd, Take take) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        take(buf, static_cast<std::size_t>(n));
    }
}

// What the child printed: only the last `keep` bytes are kept.
bool readSome(int fd, std::string& into, std::size_t keep) {
    return drain(fd, [&](const char* data, std::size_t size) {
        into.append(data, size);
        if (into.size() > keep) into.erase(0, into.size() - keep);
    });
}

// Reports, added to the frames read so far.
bool readInto(int fd, frames::FrameReader& reader) {
    return drain(fd, [&](const char* data, std::size_t size) { reader.append(data, size); });
}

std::string lastLine(const std::string& text) {
    std::string_view t(text);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
    const auto start = t.find_last_of('\n');
    return std::string(start == std::string_view::npos ? t : t.substr(start + 1));
}

// The kernel's count of processes its out-of-memory killer has ended (all of
// the machine's, containers' included); nullopt where it does not say.
std::optional<unsigned long long> oomKills() {
    std::FILE* vmstat = std::fopen("/proc/vmstat", "r");
    if (!vmstat) return std::nullopt;
    std::optional<unsigned long long> kills;
    char name[64];
    unsigned long long value = 0;
    while (std::fscanf(vmstat, "%63s %llu", name, &value) == 2)
        if (std::strcmp(name, "oom_kill") == 0) kills = value;
    std::fclose(vmstat);
    return kills;
}

// GLib's last words when the system refuses it a thread (it then aborts).
bool saysThreadRefused(const std::string& heard) {
    return heard.find("Error creating thread") != std::string::npos ||
           heard.find("Creating thread") != std::string::npos;
}

// A death by an allocation that failed where no exception could carry it:
// GLib's and the C++ runtime's last words.
bool saysAllocationFailed(const std::string& heard) {
    return heard.find("failed to allocate") != std::string::npos || heard.find("std::bad_alloc") != std::string::npos;
}

DrawingOutcome reportOutcome(const std::string& report) {
    const std::size_t a = report.find('\n'), b = report.find('\n', a + 1), s = report.find('\n', b + 1),
                      c = report.find('\n', s + 1), d = report.find('\n', c + 1);
    if (a == std::string::npos || b == std::string::npos || s == std::string::npos || c == std::string::npos ||
        d == std::string::npos)
        return DrawingOutcome::failed(Kind::Internal, "The engine's worker sent a report it could not read.");
    const std::string name = report.substr(0, a);
    const int pages = std::atoi(report.substr(a + 1, b - a - 1).c_str());
    const std::uint64_t bytes = std::strtoull(report.substr(b + 1, s - b - 1).c_str(), nullptr, 10);
    DrawingOutcome o = name == Written ? DrawingOutcome::written(pages, bytes)
                                       : DrawingOutcome::failed(contract::kindNamed(name).value_or(Kind::Internal), report.substr(d + 1));
    o.sha256 = report.substr(s + 1, c - s - 1);
    for (std::string_view rest = std::string_view(report).substr(c + 1, d - c - 1); !rest.empty();) {
        const std::size_t tab = rest.find('\t');
        o.warnings.emplace_back(rest.substr(0, tab));
        rest.remove_prefix(tab == std::string_view::npos ? rest.size() : tab + 1);
    }
    return o;
}

void makeSocketPair(UniqueFd& one, UniqueFd& other) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make a socket pair");
    one.reset(fds[0]);
    other.reset(fds[1]);
}

void makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

} // namespace

std::string interruptedSentence(const std::string& input) {
    return "The drawing " + contract::quoted(input) + " was not printed: the run was interrupted.";
}

Worker::Worker(const Limits& limits) : limits_(limits) {
    UniqueFd jobsRead, reportWrite, talkWrite;
    makeSocketPair(jobsRead, jobs_);
    makeSocketPair(report_, reportWrite);
    makePipe(talk_, talkWrite);
    ::fcntl(report_.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(talk_.get(), F_SETFL, O_NONBLOCK);
    // What our buffers hold is ours to print, not the worker's as well.
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    platform::posix::waitUntilOnlyThread(std::chrono::seconds(10));
    // What this process maps now, the worker inherits; its drawings may take the limit beyond that.
    memoryCap_ = limits_.memoryBytes ? addressSpaceInUse() + limits_.memoryBytes : ~0ull;
    process_.emplace(platform::posix::ChildProcess::fork(
        [&] { return serve(memoryCap_, jobsRead.get(), reportWrite.get(), talkWrite.get(), parent, limits_); }));
}

Worker::~Worker() {
    if (process_->exit()) return;
    process_->kill();
    if (busy_) platform::posix::AtomicFile::removeLeftovers(output_);
}

void Worker::start(const std::string& input, const std::string& output, const std::string& thumbnail) {
    input_ = input;
    output_ = output;
    heard_.clear();
    busy_ = true;
    oomKillsAtStart_ = oomKills();
    started_ = Clock::now();
    deadline_ = started_ + limits_.time;
    // A worker gone meanwhile is noticed by check(), as a death in this job.
    const std::string job = input + std::string(1, '\0') + output + std::string(1, '\0') + thumbnail;
    if (frames::sendFrame(jobs_.get(), job, Clock::now() + JobHandOver) != frames::Io::Ok) process_->signal(SIGKILL);
}

void Worker::stop(Stop why) {
    if (process_->exit()) return;
    if (!stopped_) stopped_ = why;
    process_->signal(SIGKILL);
}

std::optional<DrawingOutcome> Worker::check() {
    if (talk_ && !readSome(talk_.get(), heard_, MaxHeard)) talk_.reset();
    if (report_ && !readInto(report_.get(), reports_)) report_.reset();
    const bool ended = process_->reap();
    if (ended && report_) readInto(report_.get(), reports_);
    if (!busy_) return std::nullopt;

    std::optional<DrawingOutcome> outcome;
    // A whole report stands, whatever happened to the worker after it.
    if (auto record = reports_.next()) outcome = reportOutcome(*record);
    else if (ended || reports_.broken()) outcome = deathOutcome();
    if (!outcome) return std::nullopt;
    outcome->elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    busy_ = false;
    ++jobsDone_;
    // A worker that died without its report may have died mid-commit.
    if (ended && outcome->status != DrawingOutcome::Status::Written) platform::posix::AtomicFile::removeLeftovers(output_);
    return outcome;
}

DrawingOutcome Worker::deathOutcome() const {
    const auto notDone = [](std::string sentence) {
        DrawingOutcome o;
        o.message = std::move(sentence);
        return o;
    };
    if (stopped_ == Stop::TimeLimit) return DrawingOutcome::failed(Kind::TimedOut, timedOut(input_, limits_));
    if (stopped_ == Stop::Interrupted) return notDone(interruptedSentence(input_));
    if (!process_->exit()) return DrawingOutcome::failed(Kind::Internal, contract::notPrintedSentence(input_, "the engine's worker sent a report it could not read"));
    const platform::posix::ChildExit& exit = *process_->exit();
    const int sig = WIFSIGNALED(exit.status) ? WTERMSIG(exit.status) : 0;
    if (sig == SIGXCPU) return DrawingOutcome::failed(Kind::TimedOut, timedOut(input_, limits_));
    // Killed outright by nobody here: the system's out-of-memory killer if its
    // count moved meanwhile (or cannot be read), else whoever killed it.
    const auto killsNow = oomKills();
    const bool oomKilled = !oomKillsAtStart_ || !killsNow || *killsNow != *oomKillsAtStart_;
    if ((sig == SIGKILL && oomKilled) || saysAllocationFailed(heard_))
        return DrawingOutcome::failed(Kind::OutOfMemory, contract::outOfMemorySentence(input_, memoryCap_));
    if (saysThreadRefused(heard_))
        return DrawingOutcome::failed(Kind::SystemLimit,
                                      contract::systemLimitSentence(input_, "a thread", lastLine(heard_)));
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGKILL)
        return notDone("The drawing " + contract::quoted(input_) + " was not printed: it was stopped from outside (signal " +
                       std::to_string(sig) + ", " + ::strsignal(sig) + ").");
    std::string sentence = sig ? contract::crashedSentence(input_, sig)
                               : contract::notPrintedSentence(input_, "the engine's worker ended (status " +
                                                                          std::to_string(exit.exitStatus()) + ") without a report");
    if (const std::string said = lastLine(heard_); !said.empty()) sentence += " Its last output: " + said;
    return DrawingOutcome::failed(Kind::Crashed, sentence);
}

} // namespace vz::engine::worker
