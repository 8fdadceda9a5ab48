/*
 * Splits a Windows command line into strings and hands them to ReadWindowArguments.
 */
#include "ui/win32/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/win32/wide_text.h"

namespace mirelta::ui::win32 {

WindowArguments WindowArgumentsOf(const wchar_t* command_line) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(command_line, &count), &LocalFree);
  std::vector<std::string> arguments;
  // Index 0, the program's name, is skipped; a null argv from a failed split leaves the list
  // empty.
  for (int i = 1; argv && i < count; ++i) arguments.push_back(Narrowed(argv.get()[i]));
  return ReadWindowArguments(arguments);
}

}  // namespace mirelta::ui::win32
