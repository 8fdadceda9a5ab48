#pragma once

#include "ui/core/window_arguments.h"

namespace mirelta::ui::win32 {

/// What a command line of mirelta.exe asks for: `command_line` as
/// GetCommandLineW gives it (the program's name first), split by the rules
/// of CommandLineToArgvW and read by ReadWindowArguments in UTF-8.
WindowArguments WindowArgumentsOf(const wchar_t* command_line);

}  // namespace mirelta::ui::win32
