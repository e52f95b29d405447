/*
 * Turns a --from list into paths. The stream reader splits on newline or NUL. The file reader
 * opens the named list, or takes standard input for "-", and turns a failed open or read into a
 * runtime_error naming the list and an errno text.
 */
#include "batch/InputList.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace vz::batch {

std::vector<std::string> readInputList(std::istream& in, bool nulSeparated) {
    std::vector<std::string> paths;
    std::string item;
    while (std::getline(in, item, nulSeparated ? '\0' : '\n')) {
        // Only newline lists lose a trailing carriage return, so a CRLF list gives the same paths
        // as an LF one; in a NUL list a trailing \r stays part of the name.
        if (!nulSeparated && !item.empty() && item.back() == '\r') item.pop_back();
        if (!item.empty()) paths.push_back(item);
    }
    return paths;
}

std::vector<std::string> readInputList(const std::string& file, bool nulSeparated) {
    const auto failed = [&](int err) {
        return std::runtime_error("cannot read the input list " + (file == "-" ? std::string("(standard input)") : "\"" + file + "\"") +
                                  ": " + std::strerror(err));
    };
    if (file == "-") {
        std::vector<std::string> paths = readInputList(std::cin, nulSeparated);
        if (std::cin.bad()) throw failed(EIO);
        return paths;
    }
    std::ifstream in(file, std::ios::binary);
    // When the failed open leaves errno at 0, the message falls back to ENOENT's text.
    if (!in) throw failed(errno ? errno : ENOENT);
    std::vector<std::string> paths = readInputList(in, nulSeparated);
    // A folder opens but cannot be read.
    if (in.bad()) throw failed(EISDIR);
    return paths;
}

} // namespace vz::batch
