#pragma once
// The engine's modes, each owned by its own folder; main.cpp only dispatches.
namespace vz::engine {

// Exit statuses of the one-shot mode, one per failure kind.
namespace exitcode {
inline constexpr int Ok = 0;
inline constexpr int Usage = 2;
inline constexpr int Missing = 3;
inline constexpr int Unreadable = 4;
inline constexpr int NotADrawing = 5;
inline constexpr int Corrupt = 6;
inline constexpr int NoPages = 7;
inline constexpr int TooLarge = 8;
inline constexpr int WriteFailed = 9;
inline constexpr int Internal = 10;
} // namespace exitcode

// vellumizer-engine --render INPUT OUTPUT.pdf
int runOneShot(int argc, char** argv);
// vellumizer-engine --server (one automation application instance)
int runServer(int argc, char** argv);
// vellumizer-engine --install-printer (registers the PDF writer for this user)
int installPrinter(int argc, char** argv);

} // namespace vz::engine
