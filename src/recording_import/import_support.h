// The small rules of a recording import: which files it takes (by extension, with the media
// type sent along), the names it derives from the path, the duration ffmpeg prints for a
// media file, and the transcript lines worth keeping.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/transcript_line.h"

namespace quorvil::recording_import {

inline constexpr std::string_view kImportFallbackDisplayName = "recording";
inline constexpr std::string_view kImportFallbackBaseName = "Imported Recording";

// The media type of an accepted extension (compared in lower case): mp3, mp4, m4a, wav, ogg,
// oga, webm, flac; none for anything else.
std::optional<std::string_view> audio_media_type(std::string_view extension);

struct ImportNames {
  std::string extension;     // lower case, without the dot; empty when there is none
  std::string display_name;  // the last component ("recording" when there is none)
  std::string base_name;     // the stem ("Imported Recording" when there is none)
};
ImportNames import_names(const std::filesystem::path& file);

// One plain path component: not empty, not "." or "..", no "/" and no NUL.
bool is_plain_file_name(std::string_view name);

// Hours, minutes and seconds of a duration field "HH:MM:SS.ss": whole hours and minutes (an
// optional leading "+"), minutes below 60, seconds finite, from 0 to below 60.
struct ClockDuration {
  std::uint64_t hours = 0;
  std::uint64_t minutes = 0;
  double seconds = 0;
};
std::optional<ClockDuration> parse_clock_duration(std::string_view text);

// The duration on ffmpeg's "  Duration: HH:MM:SS.ss, start: ..." line (or "..., bitrate: ..."),
// seconds rounded to whole milliseconds; none without such a line, on overflow or for 0.
std::optional<std::uint64_t> parse_media_duration_ms(std::string_view probe_text);

// Candidate terms from the files' stems: runs of letters and digits (any byte of a UTF-8
// sequence counts as a letter), each once, in order.
std::vector<std::string> file_name_keyterms(const std::vector<std::string>& paths);

// The lines whose text is not empty after trimming white space, in order.
std::vector<storage::TranscriptLine> drop_blank_transcript_lines(std::vector<storage::TranscriptLine> lines);

}  // namespace quorvil::recording_import
