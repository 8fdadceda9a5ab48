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

std::string MissingMetadataToolMessage(const Platform& platform, const std::string& tool) {
  const std::filesystem::path path = std::filesystem::u8path(tool);
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return {};
  std::string message = path.filename().u8string() + " was not found: looked for " + tool;
  if (platform.LocatesProgramsOnSearchPath()) message += " and in the directories of PATH";
  return message;
}

std::vector<std::string> MetadataToolArguments(const std::string& tool,
                                               const std::string& photo_name,
                                               const std::string& stamp) {
  return {
      tool,
      "-k",
      "-Mset Exif.Photo.DateTimeOriginal " + stamp,
      "-Mset Exif.Photo.DateTimeDigitized " + stamp,
      photo_name,
  };
}

ProgramId StartMetadataTool(Platform& platform, const std::string& tool,
                            const std::string& photo_name, const std::string& stamp) {
  return platform.StartProgram(MetadataToolArguments(tool, photo_name, stamp));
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
