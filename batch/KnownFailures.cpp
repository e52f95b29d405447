#include "batch/KnownFailures.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace vz::batch {

std::set<std::string> failedInReports(const std::vector<std::string>& reports) {
    std::set<std::string> failed, written;
    for (const std::string& file : reports) {
        std::ifstream in(file);
        if (!in) throw std::runtime_error("cannot read the report \"" + file + "\": " + std::strerror(errno));
        std::size_t number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            if (line.empty()) continue;
            nlohmann::json j;
            try {
                j = nlohmann::json::parse(line);
            } catch (const nlohmann::json::exception&) {
                throw std::runtime_error("\"" + file + "\" line " + std::to_string(number) + " is no report line");
            }
            if (!j.is_object() || !j.contains("type"))
                throw std::runtime_error("\"" + file + "\" line " + std::to_string(number) + " is no report line");
            if (j["type"] != "drawing" || !j.contains("input") || !j["input"].is_string()) continue;
            const std::string status = j.value("status", "");
            if (status == "failed") failed.insert(j["input"].get<std::string>());
            if (status == "written") written.insert(j["input"].get<std::string>());
        }
        if (in.bad()) throw std::runtime_error("cannot read the report \"" + file + "\": " + std::strerror(errno));
    }
    // A drawing that failed in one try of a shard and was written in another
    // (the reports in any order) has its PDF.
    for (const std::string& input : written) failed.erase(input);
    return failed;
}

} // namespace vz::batch
