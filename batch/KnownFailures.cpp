#include "batch/KnownFailures.h"

#include "batch/Summary.h"

namespace vz::batch {

std::set<std::string> failedInReports(const std::vector<std::string>& reports) {
    std::set<std::string> failed, written;
    for (const std::string& file : reports) {
        for (const nlohmann::json& d : readReportFile(file).drawings) {
            const std::string status = d.value("status", "");
            if (status == "failed") failed.insert(d["input"].get<std::string>());
            if (status == "written") written.insert(d["input"].get<std::string>());
        }
    }
    // A drawing that failed in one try of a shard and was written in another
    // (the reports in any order) has its PDF.
    for (const std::string& input : written) failed.erase(input);
    return failed;
}

} // namespace vz::batch
