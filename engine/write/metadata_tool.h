#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log/log_messages.h"
#include "engine/names/date_tags.h"
#include "engine/platform/platform.h"

namespace mirelta {

/// The file name of the metadata tool, without any directory.
inline constexpr std::string_view kMetadataToolName = "exiv2";

/// Where the metadata tool is run from: beside the running executable, or
/// where the system's search path finds it.
std::string LocateMetadataTool(const Platform& platform);

/// What the user is told, once before the photos, where `tool` (as
/// LocateMetadataTool answered) is no file: that the tool was not found, and
/// where it was looked for, in the language of `messages`. Empty where it is
/// one.
std::string MissingMetadataToolMessage(const Platform& platform, const std::string& tool,
                                       const LogMessages& messages = EnglishLogMessages());

/// The tool's argument vector for one photo: keep the file times, set both
/// EXIF date tags to `stamp`, in the file `photo_name` of the current
/// directory. Each piece is one argument; no shell ever sees it.
std::vector<std::string> MetadataToolArguments(const std::string& tool,
                                               const std::string& photo_name,
                                               const std::string& stamp);

/// The tool's argument vector for writing `write` into one photo of the
/// current directory, keeping the file times: one "-Mset KEY VALUE" for each
/// tag set ("-Mset KEY Ascii \"VALUE\"" for a value that the plain form
/// would not carry exactly: blanks at its ends, quotes, letters), one
/// "-Mdel KEY" for each tag removed.
std::vector<std::string> MetadataToolArguments(const std::string& tool,
                                               const std::string& photo_name,
                                               const DateWrite& write);

/// Starts the tool on one photo of the current directory, without waiting;
/// its end is collected from the platform.
ProgramId StartMetadataTool(Platform& platform, const std::string& tool,
                            const std::string& photo_name, const std::string& stamp);
ProgramId StartMetadataTool(Platform& platform, const std::string& tool,
                            const std::string& photo_name, const DateWrite& write);

/// Starts the tool on a photo's private copy, in the copy's folder.
ProgramId StartMetadataTool(Platform& platform, const std::string& tool, const PhotoCopy& copy,
                            const DateWrite& write);

/// Runs the tool on one photo of the current directory and waits for it,
/// with no other program of the platform outstanding. Its exit code is 0 for
/// success.
ProgramEnd RunMetadataTool(Platform& platform, const std::string& tool,
                           const std::string& photo_name, const std::string& stamp);

/// The progress log's line for one photo: a tab and the bare name (escaped
/// as EscapedForLog shows it), and only where the tool failed, a tab, " - Error #" and the exit code.
std::string ResultLine(std::string_view photo_name, std::uint32_t exit_code);

/// A photo's line with a note: a tab and the bare name (escaped), and where
/// `note` is not empty, a tab, " - " and the note.
std::string PhotoLine(std::string_view photo_name, std::string_view note);

/// The note of a tool run that ended with `exit_code` (not 0): "Error #" and
/// the code, and where `reason` (as ToolErrorReason gives it) is not empty,
/// ": " and the reason.
std::string ToolErrorNote(std::uint32_t exit_code, std::string_view reason = {});

/// The most a reason keeps of the tool's line, in bytes; a longer one is cut
/// at a character's start and ends in "...".
inline constexpr std::size_t kMaxToolReason = 300;

/// What the tool's `output` (its standard output and error as they came)
/// says went wrong, for the photo's line: the first line that is the tool's
/// own, not one of the library's "Warning: ", "Info: " or "Debug: " lines
/// nor its "Error: " lines (which the tool may have read past); else the
/// first "Error: " line; else the first line that is not blank. A line that
/// ends in a colon introduces the next one, which is joined to it with a
/// blank ("Exiv2 exception in modify action for file x.jpg: Failed to read
/// input data"). Blanks at its ends are trimmed, and it is escaped as
/// EscapedForLog escapes names: always one line, no control characters.
/// Empty where the tool wrote nothing but blanks.
std::string ToolErrorReason(std::string_view output);

/// The tool's `output` for one photo as a terminal may show it, each line
/// naming the photo: `shown_path` (the photo's path as the log shows it,
/// escaped), ": " and the line, escaped as EscapedForTerminal escapes. Each
/// line keeps its own line end; blank lines are left out.
std::string AttributedToolOutput(std::string_view shown_path, std::string_view output);

}  // namespace mirelta
