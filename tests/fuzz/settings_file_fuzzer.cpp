// Any bytes as the content of a settings file, then reads and one write of a
// key. Reads give at most 2047 bytes. A refused write (a value with a line
// break, a name that a read could not find again) leaves the file as it was;
// after any other write the key reads back exactly as written, and every
// other line of the file keeps its bytes.
//
// An input is three strings, each ended by a backslash and one more byte (two
// backslashes stand for one): the section, the key and the value; all bytes
// after them are the file. For example `Hlavne\ Jazyk\ 1\ [Hlavne]<LF>Jazyk=0`.

#include "ui/core/settings_file.h"
#include "ui/core/settings_location.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxReadLength = 2047;

struct Input {
  std::string section;
  std::string key;
  std::string value;
  std::string contents;
};

/// Text for a report, with every byte outside printable ASCII as \xNN.
std::string Escaped(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c >= ' ' && c <= '~' && c != '\\') {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      text += hex;
    }
  }
  return text;
}

[[noreturn]] void Fail(const char* what, const Input& input, const std::string& after = std::string()) {
  std::fprintf(stderr,
               "settings file rule broken: %s\n  section [%s]\n  key [%s]\n  value [%s]\n  file before [%s]\n"
               "  file after [%s]\n",
               what, Escaped(input.section).c_str(), Escaped(input.key).c_str(), Escaped(input.value).c_str(),
               Escaped(input.contents).c_str(), Escaped(after).c_str());
  std::abort();
}

void Require(bool holds, const char* what, const Input& input, const std::string& after = std::string()) {
  if (!holds) Fail(what, input, after);
}

/// A folder of its own under the temporary folder, removed at exit.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "mirelta-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

/// The settings file of this process.
const fs::path& FilePath() {
  static const ScratchFolder folder;
  static const fs::path path = folder.Path() / "settings.ini";
  return path;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write the settings file %s\n", path.c_str());
    std::abort();
  }
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

/// One line of a file: its bytes and the line end after them ("\n", "\r\n",
/// or nothing for a last line without one).
struct Line {
  std::string text;
  std::string end;
  bool operator==(const Line& other) const { return text == other.text && end == other.end; }
};

std::vector<Line> Lines(const std::string& bytes) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t newline = bytes.find('\n', start);
    if (newline == std::string::npos) {
      lines.push_back({bytes.substr(start), std::string()});
      break;
    }
    const bool crlf = newline > start && bytes[newline - 1] == '\r';
    lines.push_back({bytes.substr(start, (crlf ? newline - 1 : newline) - start), crlf ? "\r\n" : "\n"});
    start = newline + 1;
  }
  return lines;
}

/// Whether `after` is `before` with one line replaced (the key's), or with
/// one to three lines added in one place (the key's line, or a new section
/// with it, after a blank line); a last line without a line end may have
/// gained one where lines were added after it.
bool OnlyTheKeysLinesDiffer(const std::string& before, const std::string& after) {
  std::vector<Line> old_lines = Lines(before);
  const std::vector<Line> new_lines = Lines(after);
  std::size_t same_start = 0;
  while (same_start < old_lines.size() && same_start < new_lines.size() &&
         old_lines[same_start] == new_lines[same_start]) {
    ++same_start;
  }
  // A last line that only gained a line end after its bytes counts as
  // unchanged (a "\r" at its end then reads as part of a CRLF).
  if (same_start + 1 == old_lines.size() && old_lines.back().end.empty() && same_start < new_lines.size()) {
    const std::string gained = new_lines[same_start].text + new_lines[same_start].end;
    if (gained == old_lines.back().text + "\n" || gained == old_lines.back().text + "\r\n") {
      old_lines.back() = new_lines[same_start];
      ++same_start;
    }
  }
  std::size_t same_end = 0;
  while (same_end < old_lines.size() - same_start && same_end < new_lines.size() - same_start &&
         old_lines[old_lines.size() - 1 - same_end] == new_lines[new_lines.size() - 1 - same_end]) {
    ++same_end;
  }
  const std::size_t removed = old_lines.size() - same_start - same_end;
  const std::size_t added = new_lines.size() - same_start - same_end;
  if (removed == 1) return added == 1;
  return removed == 0 && added <= 3;
}

/// Whether `read` is what a read gives for the stored `value`: all of it up
/// to 2047 bytes, else its start, cut at most three bytes earlier so as not
/// to split a UTF-8 character.
bool IsTheReadOf(const std::string& read, const std::string& value) {
  if (value.size() <= kMaxReadLength) return read == value;
  return read.size() <= kMaxReadLength && read.size() + 3 >= kMaxReadLength &&
         value.compare(0, read.size(), read) == 0;
}

/// Reads that any file must survive, of the key and of the window's own keys.
void ReadAround(const mirelta::SettingsFile& settings, const Input& input) {
  const std::string keys[][2] = {{input.section, input.key},
                                 {mirelta::kSettingsSection, mirelta::kLanguageKey},
                                 {mirelta::kSettingsSection, mirelta::kDirectoryKey}};
  for (const auto& [section, key] : keys) {
    Require(settings.ReadString(section, key, std::string()).size() <= kMaxReadLength, "a read is too long", input);
    settings.ReadInteger(section, key, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  Input input;
  input.section = provider.ConsumeRandomLengthString(64);
  input.key = provider.ConsumeRandomLengthString(64);
  input.value = provider.ConsumeRandomLengthString(4096);
  input.contents = provider.ConsumeRemainingBytesAsString();

  const fs::path& path = FilePath();
  WriteAll(path, input.contents);
  mirelta::SettingsFile settings(path);
  ReadAround(settings, input);

  try {
    settings.WriteString(input.section, input.key, input.value);
  } catch (const mirelta::SettingsWriteError&) {
    const std::string unchanged = ReadAll(path);
    Require(HasLineBreak(input.value), "a write without a line break in its value was refused", input, unchanged);
    Require(unchanged == input.contents, "a refused write changed the file", input, unchanged);
    return 0;
  } catch (const std::invalid_argument&) {
    const std::string unchanged = ReadAll(path);
    Require(unchanged == input.contents, "a write refused for its names changed the file", input, unchanged);
    return 0;
  }
  const std::string after = ReadAll(path);
  Require(!HasLineBreak(input.value), "a value with a line break was written", input, after);

  // A default that no written value can equal: it holds a line break.
  const std::string missing = "\n(missing)";
  Require(IsTheReadOf(settings.ReadString(input.section, input.key, missing), input.value),
          "the key does not read back as written", input, after);
  Require(OnlyTheKeysLinesDiffer(input.contents, after), "a line besides the key's changed", input, after);
  ReadAround(settings, input);
  return 0;
}
