/*
 * comparePdfPairs keeps a queue of pair indices and a list of forked workers, and sends each
 * worker one index at a time over a pipe. Its child runs comparePdfs and answers with a one-line
 * JSON array, which fromLine turns back into a PdfChange. The parent polls every answer pipe at
 * least once a second and hands a worker its next index as soon as it answers. It kills a worker
 * that has held a pair longer than PairTimeout and records an error for any pair whose child ended
 * or was killed; pairs still waiting go to newly started workers. Results are indexed by pair, so
 * their order never depends on which child finishes first.
 */
#include "batch/PdfPairs.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <list>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/posix/ChildProcess.h"
#include "platform/posix/UniqueFd.h"

namespace vz::batch {

namespace {

using nlohmann::json;
using platform::posix::ChildProcess;
using platform::posix::UniqueFd;

// O_CLOEXEC keeps these descriptors out of any program this process execs. The first descriptor is
// the read end, the second the write end.
std::pair<UniqueFd, UniqueFd> pipePair() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Loops over short writes and retries on EINTR. It returns false on an error or a write of
// nothing, which callers treat as the other end being gone.
bool writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// In the child: reads pair numbers, a line each, and answers each with its
// result as a JSON line, until its input ends.
int compareInChild(const std::vector<std::pair<std::string, std::string>>& pairs, int in, int out) {
    // buffer holds the bytes read past the last complete line.
    std::string buffer;
    char chunk[256];
    for (;;) {
        const std::size_t end = buffer.find('\n');
        if (end == std::string::npos) {
            const ssize_t n = ::read(in, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // End of input, or a read error, ends the child with status 0.
            if (n <= 0) return 0;
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        // The number indexes pairs as the child inherited them at the fork.
        const std::size_t i = std::stoul(buffer.substr(0, end));
        buffer.erase(0, end + 1);
        const PdfChange c = comparePdfs(pairs[i].first, pairs[i].second);
        // Six fields in a fixed order, which fromLine reads back by position.
        const json line{c.error, c.oldPages, c.newPages, c.resized, c.tiles.drawn, c.tiles.changed};
        // The compact dump keeps each answer on one line. replace turns invalid UTF-8 in an error
        // message into replacement characters instead of throwing.
        if (!writeAll(out, line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n")) return 1;
    }
}

struct Worker {
    ChildProcess process;
    UniqueFd toChild, fromChild;
    // pair is nullopt once the queue was empty when the worker last asked; since marks when the
    // pair was sent; answer holds output not yet ended by a newline.
    std::optional<std::size_t> pair;  // the one it works on
    std::chrono::steady_clock::time_point since;
    std::string answer;
};

// A pair that takes longer than this is taken as one the renderer cannot
// finish (a PDF that sends it round in circles).
constexpr std::chrono::seconds PairTimeout{120};

PdfChange fromLine(const json& line) {
    PdfChange c;
    c.error = line[0].get<std::string>();
    c.oldPages = line[1].get<int>();
    c.newPages = line[2].get<int>();
    c.resized = line[3].get<bool>();
    c.tiles = TileCount{line[4].get<std::size_t>(), line[5].get<std::size_t>()};
    return c;
}

} // namespace

std::vector<PdfChange> comparePdfPairs(const std::vector<std::pair<std::string, std::string>>& pairs, unsigned jobs) {
    std::vector<PdfChange> results(pairs.size());
    std::deque<std::size_t> waiting;
    for (std::size_t i = 0; i < pairs.size(); ++i) waiting.push_back(i);
    std::list<Worker> workers;
    // Hands w the next waiting index, or closes its input when none is left. A failed write closes
    // it too, so the child sees the end of its input and exits.
    const auto give = [&](Worker& w) {
        w.pair.reset();
        if (waiting.empty()) {
            w.toChild.reset();  // the child ends when its input does
            return;
        }
        w.pair = waiting.front();
        w.since = std::chrono::steady_clock::now();
        waiting.pop_front();
        if (!writeAll(w.toChild.get(), std::to_string(*w.pair) + "\n")) w.toChild.reset();
    };
    const auto start = [&] {
        // Each pipePair gives its read end first: the child reads childIn and writes childOut.
        auto [childIn, toChild] = pipePair();
        auto [fromChild, childOut] = pipePair();
        // A fork copies every descriptor: the child keeps its own two ends
        // only, so that each pipe ends when this process closes its end.
        std::vector<int> others;
        for (const Worker& w : workers) others.insert(others.end(), {w.toChild.get(), w.fromChild.get()});
        others.insert(others.end(), {toChild.get(), fromChild.get()});  // its own pipes' other ends too
        const int in = childIn.get(), out = childOut.get();
        ChildProcess process = ChildProcess::fork([&, in, out] {
            for (const int fd : others)
                if (fd >= 0) ::close(fd);
            return compareInChild(pairs, in, out);
        });
        // The worker is stored before give, so give writes through the stored pipe end.
        workers.push_back(Worker{std::move(process), std::move(toChild), std::move(fromChild), std::nullopt, {}, {}});
        give(workers.back());
    };
    platform::posix::waitUntilOnlyThread(std::chrono::seconds(1));
    for (;;) {
        while (workers.size() < std::max(1u, jobs) && !waiting.empty()) start();
        if (workers.empty()) break;
        std::vector<pollfd> fds;
        // fds follows the list's order, and k advances with every worker visited, erased ones
        // included, so fds[k] always belongs to the worker being looked at.
        for (const Worker& w : workers) fds.push_back(pollfd{w.fromChild.get(), POLLIN, 0});
        // The one-second timeout lets pair timeouts be checked even while no child answers. After
        // EINTR, revents stays zero and the round simply repeats.
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "poll");
        std::size_t k = 0;
        for (auto it = workers.begin(); it != workers.end(); ++k) {
            Worker& w = *it;
            // Once the killed worker is erased, the pairs still waiting go to a fresh worker in
            // the next round.
            if (w.pair && std::chrono::steady_clock::now() - w.since > PairTimeout) {
                w.process.kill();
                results[*w.pair].error = "the PDFs could not be drawn in " + std::to_string(PairTimeout.count()) + " s";
                it = workers.erase(it);
                continue;
            }
            ssize_t n = 0;
            char chunk[4096];
            // Data or a read error (n < 0) keeps the worker. Only end of output (n == 0) on a
            // ready pipe falls through to the exit handling below.
            if (fds[k].revents && (n = ::read(w.fromChild.get(), chunk, sizeof chunk)) != 0) {
                if (n > 0) w.answer.append(chunk, static_cast<std::size_t>(n));
                for (std::size_t end; (end = w.answer.find('\n')) != std::string::npos;) {
                    const json line = json::parse(w.answer.substr(0, end), nullptr, false);
                    w.answer.erase(0, end + 1);
                    // A line that is not a six-element array leaves the pair's default result, and
                    // the worker still moves on to its next pair.
                    if (w.pair && line.is_array() && line.size() == 6) results[*w.pair] = fromLine(line);
                    give(w);
                }
                ++it;
                continue;
            }
            if (!fds[k].revents) {
                ++it;
                continue;
            }
            // Its output ended: done, or dead in the middle of a pair.
            w.process.waitFor(std::nullopt);
            if (w.pair)
                results[*w.pair].error = "the PDFs could not be drawn: the renderer " +
                                         (w.process.exit() ? w.process.exit()->describe() : std::string("ended"));
            it = workers.erase(it);
        }
    }
    return results;
}

} // namespace vz::batch
