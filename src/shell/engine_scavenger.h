// The web engine's memory scavenger in this process. The engine's allocator gives freed pages
// back to the system from a thread of its own, which wakes every 100 ms for as long as the
// process allocates at all: while a recording redraws its clock once a second, that is ten
// wake-ups a second, more than any thread of the recording but the audio client's. Once a
// second is as often as the pages change then; freed pages still go back within about a
// second and a half.
// The web processes do the same through a module of the program that the engine loads into
// each of them (web_extension/), when the window shell finds it beside the program or where it
// is installed.
#pragma once

#include <filesystem>
#include <optional>

namespace quorvil::shell {

inline constexpr double kEngineScavengerPeriodMs = 1000;
inline constexpr const char* kWebExtensionFile = "libquorvil-web-extension.so";

// Sets the scavenger's period to `kEngineScavengerPeriodMs`. False, and nothing changed, when
// the engine in this process has no such setting or its value is not a period it ships with
// (another build of the engine). Called first thing in the program, before the engine starts
// its threads; in a web process, when the engine loads the module.
bool slow_engine_scavenger();

// The folder holding the web processes' module for a program in `exe_folder`: web-extensions
// beside it (a build tree) or, installed in <prefix>/bin, <prefix>/lib/quorvil/web-extensions.
// None when neither holds the module.
std::optional<std::filesystem::path> web_extension_folder(const std::filesystem::path& exe_folder);

}  // namespace quorvil::shell
