#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace mirelta::testing {

/// The fake tool, steered photo by photo. The tool is given the copy of a
/// photo, never its name: so a photo carries its own steering, after the
/// end of its JPEG data (which the tool and the check keep as they are), as
/// lines of the fake tool's variables. A script in the fake tool's place
/// reads them from the copy, then starts the fake tool with them.

/// What a photo's bytes end with to give its tool run `variables`.
inline std::string Steering(const std::vector<std::pair<std::string, std::string>>& variables) {
  std::string steering = "\nmirelta-steering\n";
  for (const auto& [name, value] : variables) steering += name + "=" + value + "\n";
  return steering;
}

/// Puts the steering script at `tool`, in place of the fake tool that a
/// copy of mirelta-cli finds beside itself (see CopyCliWithFakeTool).
inline void SteerFakeTool(const std::filesystem::path& tool) {
  std::filesystem::remove(tool);
  {
    std::ofstream script(tool, std::ios::binary);
    script << "#!/usr/bin/perl\n"
              "if (open(my $copy, '<:raw', $ARGV[-1])) {\n"
              "  local $/;\n"
              "  my $bytes = <$copy>;\n"
              "  if ($bytes =~ /\\nmirelta-steering\\n(.*)\\z/s) {\n"
              "    for (split /\\n/, $1) { my ($name, $value) = split /=/, $_, 2; $ENV{$name} = $value; }\n"
              "  }\n"
              "}\n"
              "exec { '" MIRELTA_FAKE_TOOL "' } '" MIRELTA_FAKE_TOOL "', @ARGV or die \"cannot start the fake tool: $!\";\n";
  }
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
}

}  // namespace mirelta::testing
