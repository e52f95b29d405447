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

#include "engine/render/Drawing.h"
#include "engine/render/PdfFile.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Paths.h"
#include "platform/posix/ResourceLimits.h"

namespace vz::engine::worker {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = contract::DrawingErrorKind;
using platform::posix::UniqueFd;

// Jobs (over a socket pair) and reports (over a pipe) travel as records: a length (native, 4 bytes), then the
// bytes. A job is "input\0output"; a report "written" or a kind's name, then
// pages, bytes and the sentence, each after a line break.
constexpr char Written[] = "written";
// Beyond this a sentence and a worker's printing are cut.
constexpr std::size_t MaxSentence = 16 * 1024;
constexpr std::size_t MaxHeard = 4 * 1024;

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// The contract's sentence names whole seconds: a shorter limit counts as one.
std::string timedOut(const std::string& input, const Limits& limits) {
    return contract::timedOutSentence(input, std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(limits.time).count()));
}

bool writeAll(int fd, std::string_view bytes, bool toSocket) {
    while (!bytes.empty()) {
        const ssize_t n = toSocket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                   : ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool writeRecord(int fd, std::string_view bytes, bool toSocket = false) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::string record(reinterpret_cast<const char*>(&size), sizeof size);
    record += bytes;
    return writeAll(fd, record, toSocket);
}

// Takes one whole record off the front of buffer, if there is one.
std::optional<std::string> takeRecord(std::string& buffer) {
    std::uint32_t size = 0;
    if (buffer.size() < sizeof size) return std::nullopt;
    std::memcpy(&size, buffer.data(), sizeof size);
    if (buffer.size() < sizeof size + size) return std::nullopt;
    std::string record = buffer.substr(sizeof size, size);
    buffer.erase(0, sizeof size + size);
    return record;
}

// --- in the worker --------------------------------------------------------

// Reads one record; false at the end of the jobs.
bool readRecord(int fd, std::string& record) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        if (auto whole = takeRecord(buffer)) {
            record = std::move(*whole);
            return true;
        }
        std::uint32_t size = 0;
        if (buffer.size() >= sizeof size) std::memcpy(&size, buffer.data(), sizeof size);
        const std::size_t want = buffer.size() < sizeof size ? sizeof size - buffer.size()
                                                             : sizeof size + size - buffer.size();
        const ssize_t n = ::read(fd, chunk, std::min(want, sizeof chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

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

std::string render(const std::string& input, const std::string& output, int jobsBefore) {
    const auto failed = [](Kind kind, const std::string& sentence) {
        return std::string(contract::infoOf(kind).name) + "\n0\n0\n" + sentence.substr(0, MaxSentence);
    };
    try {
        misbehaveForTests(input, jobsBefore);
        const std::unique_ptr<Drawing> drawing = Drawing::open(input);
        const int pages = drawing->pageCount();
        printPdfFile(*drawing, output);
        struct stat st {};
        const std::uint64_t bytes = ::stat(output.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        return std::string(Written) + "\n" + std::to_string(pages) + "\n" + std::to_string(bytes) + "\n";
    } catch (const DrawingError& e) {
        return failed(e.kind(), e.what());
    } catch (const std::bad_alloc&) {
        return failed(Kind::OutOfMemory, contract::outOfMemorySentence(input, platform::posix::addressSpaceLimit()));
    } catch (const std::exception& e) {
        return failed(Kind::Internal, "The drawing " + quoted(input) + " could not be printed: " + e.what());
    }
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
    for (std::string job; readRecord(jobsFd, job); ++jobsBefore) {
        const auto nul = job.find('\0');
        if (nul == std::string::npos) return 1;
        limitProcessorTime(limits);
        if (!writeRecord(reportFd, render(job.substr(0, nul), job.substr(nul + 1), jobsBefore))) return 1;
    }
    return 0;  // no more jobs
}

// --- in the parent --------------------------------------------------------

// Reads what is there now, keeping the last `keep` bytes; false at the end.
bool readSome(int fd, std::string& into, std::size_t keep) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
        if (into.size() > keep) into.erase(0, into.size() - keep);
    }
}

std::string lastLine(const std::string& text) {
    std::string_view t(text);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
    const auto start = t.find_last_of('\n');
    return std::string(start == std::string_view::npos ? t : t.substr(start + 1));
}

// A death by an allocation that failed where no exception could carry it:
// GLib's and the C++ runtime's last words.
bool saysAllocationFailed(const std::string& heard) {
    return heard.find("failed to allocate") != std::string::npos || heard.find("std::bad_alloc") != std::string::npos;
}

std::optional<Kind> kindNamed(std::string_view name) {
    for (const contract::DrawingErrorInfo& row : contract::DrawingErrors)
        if (row.name == name) return row.kind;
    return std::nullopt;
}

Outcome reportOutcome(const std::string& report) {
    Outcome o;
    const std::size_t a = report.find('\n'), b = report.find('\n', a + 1), c = report.find('\n', b + 1);
    const std::string name = report.substr(0, a);
    if (c == std::string::npos) {
        o.status = Outcome::Status::Failed;
        o.kind = Kind::Internal;
        o.message = "The engine's worker sent a report it could not read.";
        return o;
    }
    o.pages = std::atoi(report.substr(a + 1, b - a - 1).c_str());
    o.bytes = std::strtoull(report.substr(b + 1, c - b - 1).c_str(), nullptr, 10);
    if (name == Written) {
        o.status = Outcome::Status::Written;
        return o;
    }
    o.status = Outcome::Status::Failed;
    o.kind = kindNamed(name).value_or(Kind::Internal);
    o.message = report.substr(c + 1);
    return o;
}

void makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

} // namespace

std::string interruptedSentence(const std::string& input) {
    return "The drawing " + quoted(input) + " was not printed: the run was interrupted.";
}

Worker::Worker(const Limits& limits) : limits_(limits) {
    UniqueFd jobsRead, reportWrite, talkWrite;
    int jobs[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, jobs) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make a socket pair");
    jobsRead.reset(jobs[0]);
    jobs_.reset(jobs[1]);
    makePipe(report_, reportWrite);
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

void Worker::start(const std::string& input, const std::string& output) {
    input_ = input;
    output_ = output;
    heard_.clear();
    busy_ = true;
    started_ = Clock::now();
    deadline_ = started_ + limits_.time;
    // A worker gone meanwhile is noticed by check(), as a death in this job.
    if (!writeRecord(jobs_.get(), input + std::string(1, '\0') + output, true)) process_->signal(SIGKILL);
}

void Worker::stop(Stop why) {
    if (process_->exit()) return;
    if (!stopped_) stopped_ = why;
    process_->signal(SIGKILL);
}

std::optional<Outcome> Worker::check() {
    if (talk_ && !readSome(talk_.get(), heard_, MaxHeard)) talk_.reset();
    if (report_ && !readSome(report_.get(), reports_, SIZE_MAX)) report_.reset();
    const bool ended = process_->reap();
    if (ended && report_) readSome(report_.get(), reports_, SIZE_MAX);
    if (!busy_) return std::nullopt;

    std::optional<Outcome> outcome;
    // A whole report stands, whatever happened to the worker after it.
    if (auto record = takeRecord(reports_)) outcome = reportOutcome(*record);
    else if (ended) outcome = deathOutcome();
    if (!outcome) return std::nullopt;
    outcome->elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    outcome->workerWasUsed = jobsDone_ > 0;
    busy_ = false;
    ++jobsDone_;
    // A worker that died without its report may have died mid-commit.
    if (ended && outcome->status != Outcome::Status::Written) platform::posix::AtomicFile::removeLeftovers(output_);
    return outcome;
}

Outcome Worker::deathOutcome() const {
    Outcome o;
    const auto fail = [&](Kind kind, std::string sentence) {
        o.status = Outcome::Status::Failed;
        o.kind = kind;
        o.message = std::move(sentence);
        return o;
    };
    if (stopped_ == Stop::TimeLimit) return fail(Kind::TimedOut, timedOut(input_, limits_));
    if (stopped_ == Stop::Interrupted) {
        o.message = interruptedSentence(input_);
        return o;
    }
    const platform::posix::ChildExit& exit = *process_->exit();
    const int sig = WIFSIGNALED(exit.status) ? WTERMSIG(exit.status) : 0;
    if (sig == SIGXCPU) return fail(Kind::TimedOut, timedOut(input_, limits_));
    // Killed outright by nobody here: the system's out-of-memory killer.
    if (sig == SIGKILL || saysAllocationFailed(heard_))
        return fail(Kind::OutOfMemory, contract::outOfMemorySentence(input_, memoryCap_));
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
        o.message = "The drawing " + quoted(input_) + " was not printed: it was stopped from outside (signal " +
                    std::to_string(sig) + ", " + ::strsignal(sig) + ").";
        return o;
    }
    std::string sentence = sig ? contract::crashedSentence(input_, sig)
                               : "The drawing " + quoted(input_) + " could not be printed: the engine's worker ended (status " +
                                     std::to_string(exit.exitStatus()) + ") without a report.";
    if (const std::string said = lastLine(heard_); !said.empty()) sentence += " Its last output: " + said;
    return fail(Kind::Crashed, sentence);
}

} // namespace vz::engine::worker
