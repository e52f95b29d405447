#include "batch/HtmlIndex.h"

#include <filesystem>

namespace vz::batch {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string text(const json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// A report's path as the page links to it: from the page's folder to where
// the run found it (its relative paths start in the run's folder).
std::string href(const std::string& path, const std::string& runFolder, const fs::path& pageFolder) {
    fs::path target(path);
    if (target.is_relative() && !runFolder.empty()) target = fs::path(runFolder) / target;
    target = target.lexically_normal();
    const fs::path relative = target.lexically_relative(pageFolder);
    return urlPath(relative.empty() ? target.string() : relative.string());
}

constexpr char Style[] = R"(body{font:14px sans-serif;margin:1.5em}
table{border-collapse:collapse}th,td{padding:.3em .6em;border-bottom:1px solid #ddd;text-align:left;vertical-align:middle}
th{cursor:pointer;background:#f4f4f4;position:sticky;top:0}td.n{text-align:right}
img{max-width:160px;max-height:160px;border:1px solid #ccc;background:#fff}
tr.failed td{background:#fdecea}tr.not-done td{background:#fff6e0}tr.warned td{background:#fffbe6}
.why{color:#555;font-size:90%})";

// Sorts the rows by the column whose heading was clicked, numbers as
// numbers, again to turn the order round.
constexpr char Script[] = R"(document.querySelectorAll('th').forEach(function (th, column) {
  th.addEventListener('click', function () {
    var body = document.querySelector('tbody'), rows = Array.prototype.slice.call(body.rows);
    var up = th.dataset.order !== 'up'; th.dataset.order = up ? 'up' : 'down';
    function key(row) { var c = row.cells[column]; return c.dataset.v !== undefined ? c.dataset.v : c.textContent; }
    rows.sort(function (a, b) {
      var x = key(a), y = key(b), n = x !== '' && y !== '' && !isNaN(x) && !isNaN(y);
      var c = n ? x - y : x.localeCompare(y);
      return up ? c : -c;
    });
    rows.forEach(function (row) { body.appendChild(row); });
  });
});)";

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

std::string htmlIndex(const RunSummary& s, const std::string& pagePath) {
    std::error_code ec;
    const fs::path pageFolder = fs::absolute(fs::path(pagePath), ec).lexically_normal().parent_path();
    std::string title = "Vellumizer run";
    if (!s.started.empty()) title += " of " + s.started;
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscaped(title) +
                       "</title>\n<style>" + Style + "</style></head>\n<body>\n<h1>" + htmlEscaped(title) + "</h1>\n<p>" +
                       std::to_string(s.rows.size()) + " drawings: " + std::to_string(s.written) + " written (" +
                       std::to_string(s.withWarnings) + " with warnings), " + std::to_string(s.skipped) + " skipped, " +
                       std::to_string(s.failed) + " failed (" + std::to_string(s.accepted) + " accepted), " +
                       std::to_string(s.notDone) + " not done";
    if (!s.run.is_null())
        page += "; " + htmlEscaped(text(s.run, "program") + " " + text(s.run, "version") + ", " + text(s.run, "engine")) +
                ", " + std::to_string(s.shards) + (s.shards == 1 ? " shard" : " shards");
    page += ".</p>\n";
    if (!s.problems.empty()) {
        page += "<ul class=\"problems\">\n";
        for (const std::string& p : s.problems) page += "<li>" + htmlEscaped(p) + "</li>\n";
        page += "</ul>\n";
    }
    page += "<table>\n<thead><tr><th>Picture</th><th>Drawing</th><th>Status</th><th>Pages</th><th>Time (ms)</th>"
            "<th>Warnings</th><th>Shard</th></tr></thead>\n<tbody>\n";
    for (const SummaryRow& row : s.rows) {
        const json& d = row.drawing;
        const std::string status = text(d, "status");
        const std::size_t warnings = d.contains("warnings") && d["warnings"].is_array() ? d["warnings"].size() : 0;
        const std::string cls = status == "written" && warnings ? "warned" : status;
        page += "<tr class=\"" + htmlEscaped(cls) + "\">";
        const std::string thumbnail = text(d, "thumbnail");
        page += thumbnail.empty() ? "<td data-v=\"\"></td>"
                                  : "<td data-v=\"\"><img loading=\"lazy\" alt=\"\" src=\"" +
                                        htmlEscaped(href(thumbnail, row.cwd, pageFolder)) + "\"></td>";
        const std::string input = htmlEscaped(text(d, "input"));
        const std::string output = text(d, "output");
        page += status == "written" || status == "skipped"
                    ? "<td><a href=\"" + htmlEscaped(href(output, row.cwd, pageFolder)) + "\">" + input + "</a></td>"
                    : "<td>" + input + "</td>";
        std::string statusCell = htmlEscaped(status);
        if (status == "failed") {
            statusCell += " (" + htmlEscaped(text(d, "kind")) + ")";
            if (d.value("accepted", false)) statusCell += ", accepted";
        }
        page += "<td>" + statusCell + "</td>";
        const auto numberCell = [&](const char* key) {
            return d.contains(key) && d[key].is_number()
                       ? "<td class=\"n\" data-v=\"" + d[key].dump() + "\">" + d[key].dump() + "</td>"
                       : std::string("<td class=\"n\" data-v=\"\"></td>");
        };
        page += numberCell("pages") + numberCell("ms");
        std::string why;
        if (status == "failed" || status == "not-done") why = text(d, "message");
        for (std::size_t i = 0; i < warnings; ++i)
            if (d["warnings"][i].is_string()) why += (why.empty() ? "" : " ") + d["warnings"][i].get<std::string>();
        page += "<td data-v=\"" + std::to_string(warnings) + "\"><span class=\"why\">" + htmlEscaped(why) + "</span></td>";
        page += "<td>" + htmlEscaped(row.shard) + "</td></tr>\n";
    }
    page += "</tbody>\n</table>\n<script>\n" + std::string(Script) + "\n</script>\n</body></html>\n";
    return page;
}

} // namespace vz::batch
