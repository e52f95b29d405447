#pragma once
// summarize --html FILE: one page listing every drawing of a run, for a
// person to scan a thousand results by eye. One row per drawing: a small
// picture of its first page (--thumbnails), its path linking to its PDF,
// status, pages, time, warnings or why it failed, and its shard; a click on
// a column's heading sorts by it (a few lines of script in the page, no
// file beside it). Links are relative to the page's folder, so the page
// works wherever the folder is served or copied with the PDFs. Every text
// from the reports is escaped: a drawing's name is the user's bytes.
#include <string>
#include <string_view>

#include "batch/Summary.h"

namespace vz::batch {

// pagePath: where the page will be written, for its relative links.
std::string htmlIndex(const RunSummary& summary, const std::string& pagePath);

// &, <, >, " and ' as character references.
std::string htmlEscaped(std::string_view text);

// A path as a URL path: every byte but letters, digits, "-._~/" as %XX.
std::string urlPath(std::string_view path);

} // namespace vz::batch
