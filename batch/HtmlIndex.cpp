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

std::string text(const json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

long long number(const json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_number() ? j[key].get<long long>() : -1;
}

// A report's path as the page links to it: from the page's folder to where
// the run found it (its relative paths start in the run's folder).
std::string href(const std::string& path, const std::string& runFolder, const fs::path& pageFolder) {
    if (path.empty()) return {};
    fs::path target(path);
    if (target.is_relative() && !runFolder.empty()) target = fs::path(runFolder) / target;
    target = target.lexically_normal();
    const fs::path relative = target.lexically_relative(pageFolder);
    return urlPath(relative.empty() ? target.string() : relative.string());
}

// "a/b/" and "c.vsd" of "a/b/c.vsd"
std::pair<std::string, std::string> split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string stem(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
}

// The page's data: rows as arrays (the field order is page.js's), with the
// texts that repeat (folders, kinds, reasons, warnings, shards) in one table.
class PageData {
public:
    explicit PageData(fs::path pageFolder) : pageFolder_(std::move(pageFolder)) {}

    int id(const std::string& s) {
        const auto [it, added] = ids_.try_emplace(s, static_cast<int>(strings_.size()));
        if (added) strings_.push_back(s);
        return it->second;
    }
    int idOrNone(const std::string& s) { return s.empty() ? -1 : id(s); }

    // The status, path, and the fields that only drawings have, as none.
    json row(int status, const std::string& input) {
        const auto [folder, name] = split(input);
        return json::array({status, id(folder), name, -1, -1, -1, -1, json::array(), "", -1, -1, 0, 0, 0});
    }

    // Where the row's PDF and picture are, from the page: the PDF's link as
    // its folder (in the table) and name, 0 where the name is the drawing's
    // with ".pdf" for its extension; the picture's 1 where it is the PDF's
    // with ".png", 0 none.
    void links(json& row, const std::string& pdf, const std::string& thumbnail, const std::string& runFolder) {
        const std::string pdfHref = href(pdf, runFolder, pageFolder_);
        if (!pdfHref.empty()) {
            const auto [folder, name] = split(pdfHref);
            row[10] = id(folder);
            if (name == urlPath(stem(row[2].get<std::string>()) + ".pdf")) row[11] = 0;
            else row[11] = name;
        }
        const std::string picture = href(thumbnail, runFolder, pageFolder_);
        if (picture.empty()) row[12] = 0;
        else if (pdfHref.ends_with(".pdf") && picture == pdfHref.substr(0, pdfHref.size() - 4) + ".png") row[12] = 1;
        else row[12] = picture;
    }

    // The comparison's fields: change, rank, share, earlier pages, earlier
    // picture and PDF, and a note.
    void change(json& row, const DrawingChange& c) {
        const auto linked = [&](const std::string& path) -> json {
            const std::string h = href(path, {}, pageFolder_);
            return h.empty() ? json(0) : json(h);
        };
        const auto rounded = [](double x) { return std::round(x * 10000) / 10000; };
        row.push_back(static_cast<int>(c.change));
        row.push_back(rounded(c.rank()));
        row.push_back(rounded(c.pdf.share()));
        row.push_back(c.change == Change::Pages ? c.pdf.oldPages : c.earlier.pages);
        row.push_back(linked(c.earlier.thumbnail));
        row.push_back(linked(c.earlier.pdf));
        row.push_back(c.note);
    }

    std::vector<std::string> strings_;

private:
    fs::path pageFolder_;
    std::unordered_map<std::string, int> ids_;
};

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

void list(std::string& page, const char* cls, const std::vector<std::string>& items) {
    if (items.empty()) return;
    page += "<ul class=\"" + std::string(cls) + "\">\n";
    for (const std::string& item : items) page += "<li>" + htmlEscaped(item) + "</li>\n";
    page += "</ul>\n";
}

} // namespace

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
    PageData data(fs::absolute(fs::path(pagePath), ec).lexically_normal().parent_path());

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
    std::stable_sort(order.begin(), order.end(), [](const Source& a, const Source& b) { return a.input < b.input; });

    json rows = json::array();
    for (const Source& source : order) {
        if (source.from == 0) {
            const SummaryRow& r = s.rows[source.index];
            const json& d = r.drawing;
            const std::string status = text(d, "status");
            const bool warned = d.contains("warnings") && d["warnings"].is_array() && !d["warnings"].empty();
            const int code = status == "written"    ? (warned ? 1 : 0)
                             : status == "skipped"  ? 2
                             : status == "failed"   ? 3
                                                    : 4;
            json row = data.row(code, source.input);
            if (code == 3) row[3] = data.idOrNone(text(d, "kind"));
            row[4] = data.idOrNone(text(d, "reason"));
            row[5] = number(d, "pages");
            row[6] = number(d, "ms");
            if (warned)
                for (const json& w : d["warnings"])
                    if (w.is_string()) row[7].push_back(data.id(w.get<std::string>()));
            std::string message = text(d, "message");
            if (const std::string copy = text(d, "copy_of"); !copy.empty())
                message += (message.empty() ? "" : " ") + std::string("its PDF is a copy of ") + copy + "'s";
            row[8] = message;
            row[9] = data.idOrNone(r.shard);
            if (status == "written" || status == "skipped")
                data.links(row, exactPath(d, "output"), exactPath(d, "thumbnail"), r.cwd);
            row[13] = d.value("accepted", false) ? 1 : 0;
            if (comparison) data.change(row, comparison->rows[source.index]);
            rows.push_back(std::move(row));
        } else if (source.from == 1) {
            const json& e = s.entries[source.index].drawing;
            json row = data.row(5, source.input);
            row[4] = data.idOrNone(text(e, "reason"));
            row[8] = text(e, "message");
            if (comparison) row.insert(row.end(), {-1, -3, 0, -1, 0, 0, ""});  // no drawing to compare
            rows.push_back(std::move(row));
        } else {
            const DrawingChange& c = comparison->onlyEarlier[source.index];
            json row = data.row(6, source.input);
            row[5] = c.earlier.pages;
            if (c.earlier.status == "failed") row[3] = data.idOrNone(c.earlier.kind);
            data.change(row, c);
            rows.push_back(std::move(row));
        }
    }
    json compare = nullptr;
    if (comparison) compare = json{{"against", comparison->against}};
    const json page{{"strings", data.strings_}, {"rows", std::move(rows)}, {"compare", std::move(compare)}};

    std::string title = "Vellumizer run";
    if (!s.started.empty()) title += " of " + s.started;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
                       htmlEscaped(title) + "</title>\n<style>\n" + review::Style + "</style></head>\n<body>\n<header>\n<h1>" +
                       htmlEscaped(title) + "</h1>\n<p class=\"totals\">" + htmlEscaped(totals(s)) + "</p>\n";
    if (comparison) html += "<p class=\"compared\">Compared with " + htmlEscaped(comparison->against) + ".</p>\n";
    list(html, "problems", s.problems);
    list(html, "notes", s.notes);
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
