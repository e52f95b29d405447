/*
 * Builds one self-contained HTML review page for a run. htmlIndex merges the run's drawings, the
 * walks' entries and, when compared, the drawings only the earlier run had into one list sorted by
 * input path. It feeds each row through PageData into compact columnar JSON, then embeds that JSON
 * with the review Style and Script. PageData keeps a current row: add starts it and every other
 * setter writes to that last row. Links are made relative to the page's folder and
 * percent-encoded; markup text goes through htmlEscaped and the embedded JSON through scriptSafe.
 */
#include "batch/HtmlIndex.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "batch/ReportPath.h"

namespace vz::batch {

namespace review {
extern const char Script[];
extern const char Style[];
} // namespace review

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// An empty string when j is not an object, lacks the key, or holds a non-string there.
std::string text(const json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// -1 when the number is missing or not a number; the columns use -1 for "none".
long long number(const json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_number() ? j[key].get<long long>() : -1;
}

// A report's path as the page links to it: from the page's folder to where
// the run found it (its relative paths start in the run's folder).
std::string href(const std::string& path, const std::string& runFolder, const fs::path& pageFolder) {
    // A relative path is joined to the run's folder and normalized. lexically_relative gives an
    // empty path when no relative form exists, and then the full target is used. Run folder
    // "/runs/a", path "out/x.pdf" and page folder "/runs" give "a/out/x.pdf".
    if (path.empty()) return {};
    fs::path target(path);
    if (target.is_relative() && !runFolder.empty()) target = fs::path(runFolder) / target;
    target = target.lexically_normal();
    const fs::path relative = target.lexically_relative(pageFolder);
    return urlPath(relative.empty() ? target.string() : relative.string());
}

// "a/b/" and "c.vsd" of "a/b/c.vsd"
std::pair<std::string, std::string> split(const std::string& path) {
    // A path without "/" gives an empty folder: "c.vsd" gives {"", "c.vsd"}.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string stem(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // dot > 0 keeps a name like ".plan" whole; "a.b.vsd" gives "a.b".
    return dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
}

// The page's data, as columns (a JSON array per field, a string of digits
// for the small codes; fewer values than a row per array, so the page reads
// 100,000 rows at once), the fields most rows lack as [row, value, ...]
// pairs, and the texts that repeat (folders, kinds, reasons, warnings,
// shards) in one table. page.js reads the same names.
class PageData {
public:
    // compared decides whether the compare columns are filled at all.
    PageData(fs::path pageFolder, bool compared) : pageFolder_(std::move(pageFolder)), compared_(compared) {}

    // Interns a string: the first distinct strings get 0, 1, 2 in order of first use, so "a/",
    // "b/", "a/" give 0, 1, 0.
    int id(const std::string& s) {
        const auto [it, added] = ids_.try_emplace(s, static_cast<int>(strings_.size()));
        if (added) strings_.push_back(s);
        return it->second;
    }

    // A row with its status code and path, and the fields only drawings have as none.
    void add(int status, const std::string& input) {
        const auto [folder, name] = split(input);
        // The new row's index; every setter below writes to this row, so add must come first.
        row_ = static_cast<int>(names_.size());
        // One character per row, so the status must be a single digit; htmlIndex passes 0 to 6.
        status_ += static_cast<char>('0' + status);
        folders_.push_back(id(folder));
        names_.push_back(name);
        pages_.push_back(-1);
        ms_.push_back(-1);
        shards_.push_back(-1);
        pdfFolders_.push_back(-1);
        thumbs_ += '0';
        if (compared_) {
            changes_ += '-';
            ranks_.push_back(-3);
            shares_.push_back(0);
            earlierPages_.push_back(-1);
            earlierPdfFolders_.push_back(-1);
            earlierThumbs_ += '0';
        }
    }

    // An empty text becomes null, which pair drops, so the row gets no entry for it.
    void kind(const std::string& k) { pair("kind", k.empty() ? json() : json(id(k))); }
    void reason(const std::string& r) { pair("reason", r.empty() ? json() : json(id(r))); }
    void message(const std::string& m) { pair("message", m.empty() ? json() : json(m)); }
    void pages(long long n) { pages_.back() = n; }
    void ms(long long n) { ms_.back() = n; }
    void shard(const std::string& k) { shards_.back() = k.empty() ? -1 : id(k); }
    // Only row numbers, no values: the page treats the listed rows as accepted.
    void accepted() { extra_["accepted"].push_back(row_); }
    // Non-string warnings are dropped, and a list with none left adds nothing.
    void warnings(const json& list) {
        json ids = json::array();
        for (const json& w : list)
            if (w.is_string()) ids.push_back(id(w.get<std::string>()));
        pair("warnings", ids.empty() ? json() : ids);
    }

    // Where the row's PDF and picture are, from the page: the PDF's folder
    // (in the table) and its name where that is not the drawing's with
    // ".pdf" for its extension; the picture as 1 where it is the PDF's with
    // ".png", 2 and its link where elsewhere. The earlier run's alike.
    void links(const std::string& pdf, const std::string& thumbnail, const std::string& runFolder) {
        link(href(pdf, runFolder, pageFolder_), href(thumbnail, runFolder, pageFolder_), pdfFolders_, thumbs_, "pdfName",
             "thumb");
    }

    // How the row changed since the earlier run: its change code, rank,
    // share of tiles, earlier page count, PDF and picture, and a note.
    void change(const DrawingChange& c) {
        // Rounded to four decimals: 0.123456 becomes 0.1235.
        const auto rounded = [](double x) { return std::round(x * 10000) / 10000; };
        changes_.back() = static_cast<char>('0' + static_cast<int>(c.change));
        ranks_.back() = rounded(c.rank());
        shares_.back() = rounded(c.pdf.share());
        // A Pages change shows the old PDF's page count; every other change shows the earlier
        // run's count.
        earlierPages_.back() = c.change == Change::Pages ? c.pdf.oldPages : c.earlier.pages;
        // Earlier paths get no run folder, so a relative one is not joined to any folder before
        // being made relative to the page.
        link(href(c.earlier.pdf, {}, pageFolder_), href(c.earlier.thumbnail, {}, pageFolder_), earlierPdfFolders_,
             earlierThumbs_, "earlierPdfName", "earlierThumb");
        if (!c.note.empty()) pair("note", id(c.note));
    }

    // Callable only on an rvalue: the columns are moved out, so the object is spent afterwards.
    json dump(const std::string& against) && {
        json page{{"strings", std::move(strings_)}, {"rows", names_.size()},
                  {"columns",
                   {{"status", status_}, {"folder", std::move(folders_)}, {"name", std::move(names_)},
                    {"pages", std::move(pages_)}, {"ms", std::move(ms_)}, {"shard", std::move(shards_)},
                    {"pdfFolder", std::move(pdfFolders_)}, {"thumb", thumbs_}}},
                  {"extra", std::move(extra_)}, {"compare", nullptr}};
        // "compare" stays null unless rows were compared.
        if (compared_)
            page["compare"] = {{"against", against},          {"change", changes_},
                               {"rank", std::move(ranks_)},   {"share", std::move(shares_)},
                               {"earlierPages", std::move(earlierPages_)},
                               {"earlierPdfFolder", std::move(earlierPdfFolders_)}, {"earlierThumb", earlierThumbs_}};
        return page;
    }

private:
    // The PDF's name is stored only when it differs from the drawing's stem plus ".pdf".
    // "Floor.vsd" with "out/Floor.pdf" stores only the folder "out/", while "out/Floor-2.pdf" also
    // adds a name pair. A picture at "out/Floor.png" next to "out/Floor.pdf" is code 1 with no
    // link; anywhere else it is 2 plus its link.
    void link(const std::string& pdfHref, const std::string& picture, json& folders, std::string& thumbs,
              const char* nameField, const char* thumbField) {
        if (!pdfHref.empty()) {
            const auto [folder, name] = split(pdfHref);
            folders.back() = id(folder);
            if (name != urlPath(stem(names_.back().get<std::string>()) + ".pdf")) pair(nameField, name);
        }
        if (picture.empty()) return;
        if (pdfHref.ends_with(".pdf") && picture == pdfHref.substr(0, pdfHref.size() - 4) + ".png") {
            thumbs.back() = '1';
        } else {
            thumbs.back() = '2';
            pair(thumbField, picture);
        }
    }

    // Null values are dropped; each field collects a flat [row, value, row, value, ...] array.
    void pair(const char* field, json value) {
        if (value.is_null()) return;
        json& pairs = extra_[field];
        pairs.push_back(row_);
        pairs.push_back(std::move(value));
    }

    fs::path pageFolder_;
    bool compared_;
    std::unordered_map<std::string, int> ids_;
    json strings_ = json::array();
    int row_ = -1;
    std::string status_, thumbs_, changes_, earlierThumbs_;
    json folders_ = json::array(), names_ = json::array(), pages_ = json::array(), ms_ = json::array(),
         shards_ = json::array(), pdfFolders_ = json::array(), ranks_ = json::array(), shares_ = json::array(),
         earlierPages_ = json::array(), earlierPdfFolders_ = json::array();
    json extra_ = json::object();
};

// Gives, for example, "3 drawings: 2 written (0 with warnings), 0 skipped, 1 failed (1 accepted),
// 0 not done; 1 entry of the walks not taken." The program, version, engine and shard count are
// added only when run information is present.
std::string totals(const RunSummary& s) {
    std::string line = std::to_string(s.rows.size()) + " drawings: " + std::to_string(s.written) + " written (" +
                       std::to_string(s.withWarnings) + " with warnings), " + std::to_string(s.skipped) + " skipped, " +
                       std::to_string(s.failed) + " failed (" + std::to_string(s.accepted) + " accepted), " +
                       std::to_string(s.notDone) + " not done; " + std::to_string(s.entries.size()) +
                       (s.entries.size() == 1 ? " entry" : " entries") + " of the walks not taken";
    if (!s.run.is_null())
        line += "; " + text(s.run, "program") + " " + text(s.run, "version") + ", " + text(s.run, "engine") + ", " +
                std::to_string(s.shards) + (s.shards == 1 ? " shard" : " shards");
    return line + ".";
}

// An empty list adds nothing, not even an empty <ul>.
void list(std::string& page, const char* cls, const std::vector<std::string>& items) {
    if (items.empty()) return;
    page += "<ul class=\"" + std::string(cls) + "\">\n";
    for (const std::string& item : items) page += "<li>" + htmlEscaped(item) + "</li>\n";
    page += "</ul>\n";
}

} // namespace

// Escapes the five characters that matter in element text and in quoted attribute values alike.
std::string htmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string scriptSafe(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' && (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Keeps letters, digits, "-", ".", "_", "~" and "/", and turns every other byte into %XX in
// upper-case hex: a space becomes "%20".
std::string urlPath(std::string_view path) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

std::string htmlIndex(const RunSummary& s, const std::string& pagePath, const RunComparison* comparison) {
    std::error_code ec;
    // The folder that holds the page; hrefs are made relative to it.
    const fs::path pageFolder = fs::absolute(fs::path(pagePath), ec).lexically_normal().parent_path();

    // Drawings, the walks' entries and the drawings only the earlier run had,
    // as one list in the order of their paths.
    struct Source {
        std::string input;
        int from;  // 0 a drawing, 1 an entry, 2 the earlier run's
        std::size_t index;
    };
    std::vector<Source> order;
    order.reserve(s.rows.size() + s.entries.size());
    for (std::size_t i = 0; i < s.rows.size(); ++i) order.push_back({text(s.rows[i].drawing, "input"), 0, i});
    for (std::size_t i = 0; i < s.entries.size(); ++i) order.push_back({text(s.entries[i].drawing, "input"), 1, i});
    if (comparison)
        for (std::size_t i = 0; i < comparison->onlyEarlier.size(); ++i)
            order.push_back({comparison->onlyEarlier[i].earlier.input, 2, i});
    // stable_sort keeps a drawing, an entry and an earlier-only row that share an input in the
    // order they were pushed.
    std::stable_sort(order.begin(), order.end(), [](const Source& a, const Source& b) { return a.input < b.input; });

    PageData data(pageFolder, comparison != nullptr);
    for (const Source& source : order) {
        if (source.from == 0) {
            const SummaryRow& r = s.rows[source.index];
            const json& d = r.drawing;
            const std::string status = text(d, "status");
            const bool warned = d.contains("warnings") && d["warnings"].is_array() && !d["warnings"].empty();
            // Codes: 0 written, 1 written with warnings, 2 skipped, 3 failed, 4 any other status;
            // 5 marks walk entries and 6 earlier-only drawings.
            data.add(status == "written"   ? (warned ? 1 : 0)
                     : status == "skipped" ? 2
                     : status == "failed"  ? 3
                                           : 4,
                     source.input);
            if (status == "failed") data.kind(text(d, "kind"));
            data.reason(text(d, "reason"));
            data.pages(number(d, "pages"));
            data.ms(number(d, "ms"));
            if (warned) data.warnings(d["warnings"]);
            std::string message = text(d, "message");
            // The copy is added to the message: "x" becomes "x its PDF is a copy of a.vsd's".
            if (const std::string copy = text(d, "copy_of"); !copy.empty())
                message += (message.empty() ? "" : " ") + std::string("its PDF is a copy of ") + copy + "'s";
            data.message(message);
            data.shard(r.shard);
            // Only written and skipped drawings have a PDF to link to; r.cwd resolves their
            // relative paths.
            if (status == "written" || status == "skipped")
                data.links(pathOf(d, "output"), pathOf(d, "thumbnail"), r.cwd);
            if (d.value("accepted", false)) data.accepted();
            // comparison->rows is indexed like s.rows, so it must have one change per drawing row.
            if (comparison) data.change(comparison->rows[source.index]);
        } else if (source.from == 1) {
            const json& e = s.entries[source.index].drawing;
            data.add(5, source.input);
            data.reason(text(e, "reason"));
            data.message(text(e, "message"));
        } else {
            const DrawingChange& c = comparison->onlyEarlier[source.index];
            data.add(6, source.input);
            data.pages(c.earlier.pages);
            if (c.earlier.status == "failed") data.kind(c.earlier.kind);
            data.change(c);
        }
    }
    // The earlier run's name is passed only when compared; otherwise dump ignores it.
    const json page = std::move(data).dump(comparison ? comparison->against : std::string());

    std::string title = "Vellumizer run";
    if (!s.started.empty()) title += " of " + s.started;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
                       htmlEscaped(title) + "</title>\n<style>\n" + review::Style + "</style></head>\n<body>\n<header>\n<h1>" +
                       htmlEscaped(title) + "</h1>\n<p class=\"totals\">" + htmlEscaped(totals(s)) + "</p>\n";
    if (comparison) html += "<p class=\"compared\">Compared with " + htmlEscaped(comparison->against) + ".</p>\n";
    list(html, "problems", s.problems);
    list(html, "notes", s.notes);
    // The JSON is dumped compact with error_handler_t::replace, so bad UTF-8 in a path becomes a
    // replacement character instead of throwing.
    html += "<div id=\"facets\"></div>\n<div id=\"controls\">"
            "<input id=\"q\" type=\"search\" placeholder=\"Path contains\" aria-label=\"Path contains\">"
            "<input id=\"w\" type=\"search\" placeholder=\"Warning or message contains\" "
            "aria-label=\"Warning or message contains\">"
            "<button type=\"button\" data-view=\"table\">Table</button>"
            "<button type=\"button\" data-view=\"grid\">Pictures</button>"
            "<button type=\"button\" id=\"clear\">Clear filters</button><span id=\"shown\"></span></div>\n"
            "</header>\n<div id=\"list\" role=\"table\"></div>\n<aside id=\"detail\" hidden></aside>\n"
            "<noscript>The list of drawings needs JavaScript.</noscript>\n"
            "<script type=\"application/json\" id=\"vz-data\">" +
            scriptSafe(page.dump(-1, ' ', false, json::error_handler_t::replace)) + "</script>\n<script>\n" +
            review::Script + "</script>\n</body></html>\n";
    return html;
}

} // namespace vz::batch
