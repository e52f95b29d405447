#pragma once
// summarize --html FILE: the review page of a run, for a person to go
// through a hundred thousand results: every drawing, every entry the walks
// did not take and, with --compare-with, every drawing the earlier run alone
// had. The rows travel as compact JSON inside the page and its script
// (batch/review/page.js, built in: no file beside the page) makes only the
// rows in view, as a table or as a grid of first-page pictures; counts per
// status, failure kind, reason, warning and change are filters, as are
// substrings of the path and of the warnings. Links are relative to the
// page's folder, so the page works wherever the folder is served or copied
// with the PDFs. Every text from the reports is the user's bytes: it is
// escaped in the markup, and in the JSON so that nothing in it can end the
// script block.
#include <string>
#include <string_view>

#include "batch/RunComparison.h"
#include "batch/Summary.h"

namespace vz::batch {

// pagePath: where the page will be written, for its relative links.
// comparison: the earlier run beside this one, or null.
std::string htmlIndex(const RunSummary& summary, const std::string& pagePath,
                      const RunComparison* comparison = nullptr);

// &, <, >, " and ' as character references.
std::string htmlEscaped(std::string_view text);

// JSON text made safe inside a <script> block: <, > and & (so neither
// "</script" nor "<!--" can appear), U+2028 and U+2029 as \u escapes. Only
// strings hold these characters, so the text stays the same JSON.
std::string scriptSafe(std::string_view json);

// A path as a URL path: every byte but letters, digits, "-._~/" as %XX.
std::string urlPath(std::string_view path);

} // namespace vz::batch
