#pragma once
// The engine's modes, each owned by its own folder; main.cpp only dispatches.
// Their exit statuses are part of the contract (platform/EngineContract.h).
namespace vz::engine {

// vellumizer-engine --render INPUT OUTPUT.pdf
int runOneShot(int argc, char** argv);
// vellumizer-engine --server (one automation application instance)
int runServer(int argc, char** argv);
// vellumizer-engine --install-printer (registers the PDF writer for this user)
int installPrinter(int argc, char** argv);

} // namespace vz::engine
