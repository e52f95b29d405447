#pragma once
// Readies this process for rendering once, so that every drawing rendered in
// a child forked from it starts warm: the libraries' start-up, fontconfig's
// configuration and font cache, pango's font map and the PDF surface's first
// use are paid here, not per drawing.
namespace vz::engine::worker {

// Renders a small built-in drawing with text to nowhere. Never fails: a
// process that could not warm up only renders more slowly.
void warmUp();

} // namespace vz::engine::worker
