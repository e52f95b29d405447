#pragma once
// How a drawing's PDF is named, for the window's export run and the batch
// command alike: Floor.vsd gives Floor.pdf.
#include <string>

namespace vz::rules {

// The last path component (everything after the last separator).
std::string FileNameFromPath(const std::string& path, char separator);
// Output file name of a drawing: its last path component up to its last "."
// followed by ".pdf" (a name without any "." keeps all of it).
std::string OutputFileName(const std::string& drawingPath, char separator);
// The folder text followed by the file name, with one separator between
// them when the folder text does not already end in one.
std::string OutputPath(const std::string& folderText, const std::string& fileName,
                       char separator);

} // namespace vz::rules
