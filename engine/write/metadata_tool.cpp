#include "engine/write/metadata_tool.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/log/log_text.h"

namespace mirelta {

std::string LocateMetadataTool(const Platform& platform) {
  return platform.LocateProgram(std::string(kMetadataToolName));
}

std::string MissingMetadataToolMessage(const Platform& platform, const std::string& tool,
                                       const LogMessages& messages) {
  const std::filesystem::path path = std::filesystem::u8path(tool);
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return {};
  std::string message = Filled(messages.tool_not_found, {path.filename().u8string(), tool});
  if (platform.LocatesProgramsOnSearchPath()) message += messages.tool_not_on_path;
  return message;
}

namespace {

/// Whether the tool's plain "set KEY VALUE" carries `value` exactly: it
/// trims blanks at the ends, takes a leading word that names a type as the
/// type, and strips quotes around the whole value. Dates and offsets are
/// digits, colons, signs and one blank inside.
bool CarriedPlainly(const std::string& value) {
  if (value.empty() || value.front() == ' ' || value.back() == ' ') return false;
  return value.find_first_not_of("0123456789:+- ") == std::string::npos;
}

}  // namespace

std::vector<std::string> MetadataToolArguments(const std::string& tool,
                                               const std::string& photo_name,
                                               const std::string& stamp) {
  return MetadataToolArguments(tool, photo_name, StampWrite(stamp));
}

std::vector<std::string> MetadataToolArguments(const std::string& tool,
                                               const std::string& photo_name,
                                               const DateWrite& write) {
  std::vector<std::string> arguments{tool, "-k"};
  for (const TagWrite& tag : write) {
    const std::string key(DateTagKey(tag.tag));
    if (!tag.value) {
      arguments.push_back("-Mdel " + key);
    } else if (CarriedPlainly(*tag.value) && !tag.retyped) {
      arguments.push_back("-Mset " + key + " " + *tag.value);
    } else {
      // With its type named, the value is all that follows; quotes around
      // it are taken off and nothing inside is read as an escape.
      arguments.push_back("-Mset " + key + " Ascii \"" + *tag.value + "\"");
    }
  }
  // A name that starts with "-" would be read as an option: from the
  // current directory, it is a file's name whatever it starts with.
  arguments.push_back(photo_name.front() == '-' ? "./" + photo_name : photo_name);
  return arguments;
}

ProgramId StartMetadataTool(Platform& platform, const std::string& tool,
                            const std::string& photo_name, const std::string& stamp) {
  return StartMetadataTool(platform, tool, photo_name, StampWrite(stamp));
}

ProgramId StartMetadataTool(Platform& platform, const std::string& tool,
                            const std::string& photo_name, const DateWrite& write) {
  return platform.StartProgram(MetadataToolArguments(tool, photo_name, write));
}

ProgramId StartMetadataTool(Platform& platform, const std::string& tool, const PhotoCopy& copy,
                            const DateWrite& write) {
  return platform.StartProgramIn(MetadataToolArguments(tool, copy.Name(), write), copy.Folder());
}

ProgramEnd RunMetadataTool(Platform& platform, const std::string& tool,
                           const std::string& photo_name, const std::string& stamp) {
  const ProgramId program = StartMetadataTool(platform, tool, photo_name, stamp);
  for (;;) {
    std::optional<ProgramEnd> end = platform.CollectProgramEnd(kWaitForever);
    if (!end) return {program, 127, {}};
    if (end->id == program) return std::move(*end);
  }
}

std::string ResultLine(std::string_view photo_name, std::uint32_t exit_code) {
  return PhotoLine(photo_name, exit_code == 0 ? std::string() : ToolErrorNote(exit_code));
}

std::string PhotoLine(std::string_view photo_name, std::string_view note) {
  std::string line = "\t";
  line.append(EscapedForLog(photo_name));
  if (!note.empty()) line.append("\t - ").append(note);
  return line;
}

std::string ToolErrorNote(std::uint32_t exit_code, std::string_view reason) {
  std::string note = "Error #" + std::to_string(exit_code);
  if (!reason.empty()) note.append(": ").append(reason);
  return note;
}

namespace {

/// One line of a program's output, without its line end.
struct OutputLine {
  std::string_view text;      ///< blanks at its ends trimmed
  std::string_view with_end;  ///< as it came, with its "\n" where it has one
};

std::vector<OutputLine> SplitLines(std::string_view output) {
  std::vector<OutputLine> lines;
  for (std::size_t start = 0; start < output.size();) {
    const std::size_t newline = output.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? output.size() : newline + 1;
    const std::string_view with_end = output.substr(start, end - start);
    std::string_view text = with_end;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    text = text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
    lines.push_back({text, with_end});
    start = end;
  }
  return lines;
}

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

/// How much a line of the tool's output says of why it failed: 0 for a
/// line of the tool's own, 1 for the library's errors, 2 for its warnings
/// and other notes, 3 for a blank line.
int Weight(std::string_view line) {
  if (line.empty()) return 3;
  if (StartsWith(line, "Warning: ") || StartsWith(line, "Info: ") || StartsWith(line, "Debug: ")) return 2;
  if (StartsWith(line, "Error: ")) return 1;
  return 0;
}

/// `text` cut to at most `most` bytes at the start of a UTF-8 sequence, and
/// "..." after it where anything was cut.
std::string CutToLength(std::string_view text, std::size_t most) {
  if (text.size() <= most) return std::string(text);
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

}  // namespace

std::string ToolErrorReason(std::string_view output) {
  const std::vector<OutputLine> lines = SplitLines(output);
  std::size_t chosen = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (Weight(lines[i].text) < 3 && (chosen == lines.size() || Weight(lines[i].text) < Weight(lines[chosen].text))) {
      chosen = i;
    }
  }
  if (chosen == lines.size()) return {};
  std::string reason(lines[chosen].text);
  if (reason.back() == ':') {
    for (std::size_t next = chosen + 1; next < lines.size(); ++next) {
      if (lines[next].text.empty()) continue;
      reason.append(" ").append(lines[next].text);
      break;
    }
  }
  return EscapedForLog(CutToLength(reason, kMaxToolReason));
}

std::string AttributedToolOutput(std::string_view shown_path, std::string_view output) {
  std::string shown;
  for (const OutputLine& line : SplitLines(output)) {
    if (line.text.empty()) continue;
    shown.append(shown_path).append(": ").append(EscapedForTerminal(line.with_end));
  }
  return shown;
}

}  // namespace mirelta
