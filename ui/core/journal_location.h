#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/log/log_messages.h"

namespace mirelta {

// Each platform answers these in a file of its own,
// journal_location_<platform>.cpp, which CMake picks.

/// Where the window keeps the journals of its runs, per user. On POSIX
/// `$XDG_DATA_HOME/mirelta/journals`, where an unset, empty or relative
/// XDG_DATA_HOME stands for `~/.local/share`; on Windows
/// `%LOCALAPPDATA%\Mirelta\journals`. Empty where neither can be told (no
/// home, no LOCALAPPDATA).
std::filesystem::path JournalsDirectoryPath();

/// Makes `directory` where it is missing, with its missing parents (on
/// POSIX each new one for its owner alone, 0700), and checks that it can
/// hold journals: a directory, no link, the user's own and writable by no
/// one else (POSIX: no group or other write bit). Returns what is wrong, in
/// the words of `messages`, or nothing.
std::string PrepareJournalsDirectory(const std::filesystem::path& directory,
                                     const LogMessages& messages = EnglishLogMessages());

/// A file that this process made, held open while this lives: another
/// process that reads it (ReadOwnFile) finds it held by a live run.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
};

/// Creates the new file `file` with `contents`, for its owner alone (POSIX:
/// 0600; Windows: the access list its folder gives new files), on disk, and
/// holds it. Fails where `file` exists already (`exists` is then set): two
/// runs never share a file. Null on failure, with `error` set.
std::unique_ptr<HeldFile> CreateHeldFile(const std::filesystem::path& file, const std::string& contents,
                                         std::string& error, bool& exists);

/// How ReadOwnFile read a file.
enum class OwnFileReading { kRead, kMissing, kHeld, kNotOurs };

/// Reads the file `file` where it can be this user's runs' alone: opened
/// without following a link, a regular file with one name (POSIX: the
/// user's, which others may neither read nor write); kHeld, unread, where a
/// live process holds it (CreateHeldFile). With no `contents`, tells only
/// that.
OwnFileReading ReadOwnFile(const std::filesystem::path& file, std::string* contents);

/// The number of this process, which no other process running now has.
std::uint64_t ProcessNumber();

/// The minute of the moment `utc_seconds` after 1970-01-01 00:00:00 UTC on
/// the clock of the system's time zone, as "YYYY-MM-DD HH:MM".
std::string LocalMinute(std::int64_t utc_seconds);

}  // namespace mirelta
