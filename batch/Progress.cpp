/*
 * Turns each finished Record into counts and a printed line, and keeps a live line on standard
 * error when that stream is a terminal in Auto mode. The live line is drawn with a carriage return
 * and an erase-to-end sequence and marked shown. Any printed line first erases it through
 * clearLive, and the next tick draws it again below. Time left is the work still to do over the
 * work done per second so far. Drawings that are skipped or not done take their share off the work
 * still to do.
 */
#include "batch/Progress.h"

#include "platform/posix/Printable.h"
#include "batch/Shard.h"
#include "engine/worker/Worker.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace vz::batch {

using platform::posix::printable;

namespace {

// What a line may hold of a path or a sentence: no line breaks, no control characters.
std::string oneLine(const std::string& text) { return printable(text); }

// A failed TIOCGWINSZ call, as when the stream is not a terminal, gives 80. So does a width of 20
// columns or fewer.
std::size_t terminalWidth(std::FILE* f) {
    winsize ws{};
    if (::ioctl(::fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
    return 80;
}

// Cuts a line to the width, keeping its end (a path's file name) when it must.
std::string fit(const std::string& head, const std::string& tail, std::size_t width) {
    // Every result is at most width - 1 characters. For example, head 20, tail 100 and width 80
    // keep the tail's last 56 characters after "...", which makes 20 + 3 + 56 = 79.
    if (head.size() + tail.size() < width) return head + tail;
    if (head.size() + 4 >= width) return head.substr(0, width - 1);
    return head + "..." + tail.substr(tail.size() - (width - 1 - head.size() - 3));
}

// A rate of 10 or more has no decimals and a smaller one has one: 12.34 gives "12" and 3.14 gives
// "3.1".
std::string rateText(double perSecond) {
    char buf[32];
    std::snprintf(buf, sizeof buf, perSecond >= 10 ? "%.0f" : "%.1f", perSecond);
    return buf;
}

} // namespace

// Minutes are padded only when hours are shown. 3725 s gives 1, 3725 / 60 % 60 = 2 and 5, so
// "1:02:05". 605 s gives "10:05".
std::string clockText(std::chrono::seconds time) {
    const long long s = time.count();
    char buf[32];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}

// start_ is read from now_, which the class declares before it, so the rates count from
// construction. Reordering those members would call an empty function.
Progress::Progress(ProgressMode mode, std::FILE* out, std::FILE* err, std::size_t total, std::uint64_t work,
                   std::function<Clock::time_point()> now)
    : mode_(mode), out_(out), err_(err), live_(mode == ProgressMode::Auto && ::isatty(::fileno(err))), total_(total),
      work_(work), now_(std::move(now)), start_(now_()) {}

Progress::~Progress() { clearLive(); }

// done is padded to the width of total, so the column stays fixed as done grows: total 120 and
// done 7 give "[  7/120]".
std::string Progress::counter() const {
    const std::string t = std::to_string(total_);
    std::string d = std::to_string(done_);
    return "[" + std::string(t.size() > d.size() ? t.size() - d.size() : 0, ' ') + d + "/" + t + "]";
}

// Returns early when nothing is shown, so modes without a live line never write the erase
// sequence.
void Progress::clearLive() {
    if (!shown_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    shown_ = false;
}

// The live line is erased first so the new line does not run on after it. The caller's next tick
// redraws the live line.
void Progress::print(std::FILE* to, const std::string& line) {
    clearLive();
    std::fputs((line + "\n").c_str(), to);
    std::fflush(to);
}

void Progress::started(const std::string& label) {
    current_ = label;
    tick();
}

// Written and Failed count as rendered and add their bytes plus JobWeightBytes to the work done.
// The other statuses shrink the total work instead. The min keeps the unsigned work_ from wrapping
// below zero.
void Progress::finished(const Record& r) {
    ++done_;
    if (r.status == Status::Failed) ++failed_;
    if (r.status == Status::Written || r.status == Status::Failed) {
        ++rendered_;
        workDone_ += r.drawingBytes + JobWeightBytes;
    } else {
        work_ -= std::min(work_, r.drawingBytes + JobWeightBytes);  // no work done, none left
    }
    // Drawings not done because the run was interrupted get no line each:
    // the closing line counts them and the report lists them.
    if (r.status == Status::NotDone && r.message == engine::worker::interruptedSentence(r.input)) {
        tick();
        return;
    }
    std::string line(nameOf(r.status));
    // Pads the status name to 9 characters, with at least one space: "written" and "not-done" both
    // become 9 characters wide.
    line.resize(std::max<std::size_t>(line.size() + 1, 9), ' ');  // a column for the paths
    line += oneLine(r.input);
    switch (r.status) {
    case Status::Written:
        line += " -> " + oneLine(r.output) + " (" + std::to_string(r.pages) + (r.pages == 1 ? " page, " : " pages, ") +
                std::to_string(r.elapsed.count()) + " ms)";
        for (const std::string& warning : r.warnings) line += "; warning: " + oneLine(warning);
        break;
    case Status::Skipped: line += " (" + oneLine(r.output) + " is up to date)"; break;
    case Status::Failed:
        line += ": " + std::string(contract::infoOf(*r.kind).name) + ": " + oneLine(r.message);
        if (r.accepted) line += " (accepted)";
        break;
    case Status::NotDone: line += ": " + oneLine(r.message); break;
    }
    if (!r.copyOf.empty() && r.status == Status::Written) line += " (a copy: the same content as " + oneLine(r.copyOf) + ")";
    if (r.renamed) line += " (renamed: another drawing's PDF would have had its name)";
    // A PDF that may need a look is said where failures are.
    const bool failure = r.status == Status::Failed || r.status == Status::NotDone || !r.warnings.empty();
    // A live or quiet run prints only failures, above the live line. Otherwise every drawing gets
    // a line that starts with the counter.
    if (mode_ == ProgressMode::Quiet || live_) {
        if (failure) print(err_, line);
        tick();
        return;
    }
    // Failures on standard error; the rest on standard output only when --log asks for it.
    print(failure || mode_ != ProgressMode::Log ? err_ : out_, counter() + " " + line);
}

// The rate is rendered drawings over the seconds since construction. The ETA is work left over
// work per second, rounded. For example, total work 1,000,000 and 250,000 done in 10 s give
// 750,000 / 25,000 = 30 s, shown as "0:30".
void Progress::tick() {
    if (!live_) return;
    const double seconds = std::chrono::duration<double>(now_() - start_).count();
    std::string head = counter();
    if (failed_) head += " " + std::to_string(failed_) + " failed";
    if (rendered_ && seconds > 0) {
        head += "  " + rateText(rendered_ / seconds) + " drawings/s";
        const double workRate = static_cast<double>(workDone_) / seconds;
        const double workLeft = static_cast<double>(work_ > workDone_ ? work_ - workDone_ : 0);
        if (done_ < total_ && workRate > 0)
            head += "  ETA " + clockText(std::chrono::seconds(static_cast<long long>(workLeft / workRate + 0.5)));
    }
    head += "  ";
    // The current drawing's label is shown only while drawings remain. The last redraw holds the
    // counts alone.
    const std::string current = done_ < total_ ? oneLine(current_) : "";
    std::fputs(("\r" + fit(head, current, terminalWidth(err_)) + "\033[K").c_str(), err_);
    std::fflush(err_);
    shown_ = true;
}

void Progress::note(const std::string& line) {
    // tick returns at once when there is no live line, so a quiet run without a terminal prints
    // nothing here.
    if (mode_ == ProgressMode::Quiet || live_) return tick();
    print(mode_ == ProgressMode::Log ? out_ : err_, line);
}

// A quiet run only erases any live line. The rate counts written plus failed drawings over the
// elapsed wall time.
void Progress::closing(const Totals& t, std::chrono::milliseconds elapsed, bool interrupted) {
    if (mode_ == ProgressMode::Quiet) {
        clearLive();
        return;
    }
    const double seconds = static_cast<double>(elapsed.count()) / 1000.0;
    const std::size_t rendered = t.written + t.failed;
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    std::string line = (interrupted ? "Interrupted: " : "") + std::to_string(t.drawings) +
                       (t.drawings == 1 ? " drawing: " : " drawings: ") + std::to_string(t.written) + " written" +
                       (t.withWarnings ? " (" + std::to_string(t.withWarnings) + " with warnings)" : std::string()) + ", " +
                       std::to_string(t.skipped) + " skipped, " + std::to_string(t.failed) + " failed" +
                       (t.accepted ? " (" + std::to_string(t.accepted) + " accepted)" : std::string()) + ", " +
                       std::to_string(t.notDone) + " not done in " + time;
    if (rendered && seconds > 0) line += " (" + rateText(static_cast<double>(rendered) / seconds) + " drawings/s)";
    if (t.copies) line += "; " + std::to_string(t.copies) + (t.copies == 1 ? " copy" : " copies") + " of drawings rendered once";
    if (t.renamed) line += "; " + std::to_string(t.renamed) + " PDFs named with their drawing's extension";
    if (t.deleted) line += "; " + std::to_string(t.deleted) + " stale PDFs deleted";
    std::size_t entries = 0;
    std::string reasons;
    // Adds up the counts of every reason for one total and names each reason with its count, in
    // the map's sorted order.
    for (const auto& [reason, count] : t.entries) {
        entries += count;
        reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
    }
    if (entries) line += "; " + std::to_string(entries) + " entries not taken (" + reasons + "), in the report";
    print(err_, line);
}

} // namespace vz::batch
