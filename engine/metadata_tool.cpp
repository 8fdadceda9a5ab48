#include "metadata_tool.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "log_text.h"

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
  arguments.push_back(photo_name);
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

std::string ToolErrorNote(std::uint32_t exit_code) { return "Error #" + std::to_string(exit_code); }

}  // namespace mirelta
