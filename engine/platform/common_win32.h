#pragma once

// What the Win32 services share. They go over the wide ("W") system calls:
// names are UTF-8 in the engine and UTF-16 at the system, so that a name of
// 255 UTF-16 characters comes through whole whatever the code page. Here are
// that conversion, the system's messages, the paths by which the current
// directory's names reach the system, the identities and times of files, and
// what the file operations share.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/files.h"
#include "engine/platform/own_sids_win32.h"

namespace mirelta {

/// UTF-8 text as the system's UTF-16.
std::wstring Widened(std::string_view text);

/// The system's UTF-16 text as UTF-8 (a lone surrogate becomes U+FFFD).
std::string Narrowed(std::wstring_view text);

/// The system's words for the error `code`, as one line without the full
/// stop and line break that its texts end in.
std::string SystemMessage(DWORD code);

/// The system's words for the last error.
std::string LastErrorMessage();

/// The current directory's full path, as the system spells it.
std::wstring CurrentDirectoryWide();

/// The longest full path, with its separator at the end, that the system
/// takes as a current directory for starting a program, and the ordinary
/// path rules take at all.
inline constexpr std::size_t kLongestOrdinaryPath = MAX_PATH - 1;

/// A full path in the form that lifts the ordinary length limit (\\?\).
std::wstring LongForm(const std::wstring& full);

/// The name `name` of the current directory as the system is given it:
/// as it is, or where its full path is too long for the ordinary path
/// rules, that full path in its long form.
std::wstring SystemPath(const std::string& name);

/// The full path that `path` names, resolved against the current directory.
std::string ResolvedPath(const std::string& path);

/// The identity of the open file `file`: its volume's serial number and its
/// 128-bit id (FILE_ID_INFO), or where the system does not give those, the
/// 32-bit serial and the 64-bit file index. Nothing where the id is 0, as
/// some network file systems give every file: such an id tells nothing.
std::optional<FileIdentity> IdentityOf(HANDLE file);

/// The identity of the file or directory that `path` leads to, following
/// links.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

/// FILETIME as the 100-nanosecond ticks that FileTimes holds, and back.
std::int64_t Ticks(const FILETIME& time);
FILETIME FileTimeOf(std::int64_t ticks);

/// What every file operation shares: the others may read, write, rename
/// and remove a file while it is open here, as they may a photo.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// How much of a file one read or write moves.
inline constexpr DWORD kCopyChunk = 1 << 20;

/// A failed file operation with the system's reason for the last error.
FileOutcome LastErrorOutcome();

/// Whether the open `file` is a regular file: on a disk, no directory.
bool IsRegular(HANDLE file);

/// Writes all of `size` bytes at the file's position.
bool WriteAll(HANDLE file, const char* data, std::size_t size);

/// Reads `file` from where it stands to its end into `contents`.
FileOutcome ReadToEnd(HANDLE file, std::string& contents);

/// Whether the open file `file` (opened with READ_CONTROL) has one of `own`
/// as its owner.
bool OwnedBy(HANDLE file, const OwnSids& own);

}  // namespace mirelta
