/*
 * Pulls the JSON data block out of a review page's HTML and rebuilds one JSON object per row,
 * keyed by folder plus name, as the page's script would show it. Arrays under "columns" hold one
 * value per row, and sparse fields under "extra" are flat lists of alternating row index and
 * value. Most text is an index into the shared "strings" table. PDF and thumbnail links are
 * derived from folder indexes and per-row codes, and a non-null "compare" block adds the earlier
 * render's fields.
 */
#pragma once
// The review page's data read back as its script reads it: the columns and
// pairs of the JSON in the page made into one object per row, by path, with
// the links put together as the script puts them.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "batch/HtmlIndex.h"

namespace vz::testing {

struct ReviewPage {
    nlohmann::json data;                          // as the page holds it
    std::map<std::string, nlohmann::json> rows;  // by the path shown
};

inline ReviewPage readReviewPage(const std::string& html) {
    using nlohmann::json;
    const std::string open = "id=\"vz-data\">";
    // from is the first character after the marker; the parse takes everything from there up to
    // the next closing script tag.
    const std::size_t from = html.find(open) + open.size();
    ReviewPage page;
    page.data = json::parse(html.substr(from, html.find("</script>", from) - from));
    const json& d = page.data;
    const json& strings = d["strings"];
    const json& c = d["columns"];
    // Reads extra[field] as row, value, row, value; for example [3,"x",7,"y"] gives {3:"x",
    // 7:"y"}. The k + 1 bound ignores a trailing unpaired element, and a missing field gives an
    // empty map.
    const auto pairs = [&](const char* field) {
        std::map<int, json> byRow;
        if (d["extra"].contains(field))
            for (std::size_t k = 0; k + 1 < d["extra"][field].size(); k += 2)
                byRow[d["extra"][field][k].get<int>()] = d["extra"][field][k + 1];
        return byRow;
    };
    auto kind = pairs("kind"), reason = pairs("reason"), message = pairs("message"), warnings = pairs("warnings"),
         pdfName = pairs("pdfName"), thumb = pairs("thumb"), earlierPdfName = pairs("earlierPdfName"),
         earlierThumb = pairs("earlierThumb"), note = pairs("note");
    // text returns the stored value and string looks it up in the strings table; both give JSON
    // null for a row with no pair.
    const auto text = [&](std::map<int, json>& m, int i) { return m.count(i) ? m[i] : json(); };
    const auto string = [&](std::map<int, json>& m, int i) { return m.count(i) ? strings[m[i].get<int>()] : json(); };
    for (int i = 0; i < d["rows"].get<int>(); ++i) {
        json row;
        const std::string name = c["name"][i];
        // Status is one digit character per row, so "13" gives row 1 the status 3.
        row["status"] = c["status"].get<std::string>()[static_cast<std::size_t>(i)] - '0';
        row["kind"] = string(kind, i);
        row["reason"] = string(reason, i);
        row["message"] = text(message, i);
        row["warnings"] = json::array();
        for (const json& w : text(warnings, i)) row["warnings"].push_back(strings[w.get<int>()]);
        row["pages"] = c["pages"][i];
        row["ms"] = c["ms"][i];
        // As page.js's pdfOf() and pictureOf().
        const auto pdfOf = [&](const json& folders, std::map<int, json>& names) -> json {
            // A negative folder index means the row has no PDF to link.
            if (folders[i] < 0) return nullptr;
            const std::size_t dot = name.rfind('.');
            // The stem drops only the last extension, and a leading dot is not one, so ".hidden"
            // stays whole. A name from extra replaces the derived, URL-encoded stem plus ".pdf".
            const std::string stem = dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
            return strings[folders[i].get<int>()].get<std::string>() +
                   (names.count(i) ? names[i].get<std::string>() : vz::batch::urlPath(stem + ".pdf"));
        };
        const auto pictureOf = [&](const json& codes, std::map<int, json>& links, const json& pdf) -> json {
            const char code = codes.get<std::string>()[static_cast<std::size_t>(i)];
            // Code '1' puts the picture beside the PDF, with its last four characters (".pdf")
            // swapped for ".png". Code '2' takes the link from extra, and any other code gives
            // null.
            if (code == '1') return pdf.get<std::string>().substr(0, pdf.get<std::string>().size() - 4) + ".png";
            return code == '2' ? links[i] : json();
        };
        row["pdf"] = pdfOf(c["pdfFolder"], pdfName);
        row["thumb"] = pictureOf(c["thumb"], thumb, row["pdf"]);
        if (!d["compare"].is_null()) {
            const json& k = d["compare"];
            const char change = k["change"].get<std::string>()[static_cast<std::size_t>(i)];
            // Change is one character per row: '-' reads as -1 and a digit as its number.
            row["change"] = change == '-' ? -1 : change - '0';
            row["share"] = k["share"][i];
            row["earlierPages"] = k["earlierPages"][i];
            row["earlierPdf"] = pdfOf(k["earlierPdfFolder"], earlierPdfName);
            row["earlierThumb"] = pictureOf(k["earlierThumb"], earlierThumb, row["earlierPdf"]);
            row["note"] = string(note, i);
        }
        // The key is the folder's string followed by the name, which is how the tests look rows
        // up.
        page.rows[strings[c["folder"][i].get<int>()].get<std::string>() + name] = row;
    }
    return page;
}

} // namespace vz::testing
