// vellumizer-export: Visio drawings to PDF from the command line (batch/Run.h).
#include <cstdio>
#include <string>
#include <vector>

#include "batch/Run.h"

int main(int argc, char** argv) {
    return vz::batch::exportMain(std::vector<std::string>(argv, argv + argc), stdout, stderr);
}
