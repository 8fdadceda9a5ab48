#pragma once

#include <string>
#include <vector>

namespace mirelta {

/// The Windows command line that hands `arguments` to a program whose C
/// runtime splits it back into exactly these arguments (the Microsoft C
/// runtime's rules, which CommandLineToArgvW shares):
/// - the first argument names the program and always stands between double
///   quotes (a Windows path holds no double quote);
/// - an argument with no blank, tab or double quote in it, and not empty,
///   stands as it is;
/// - an option with its value attached ("-M" and a value) keeps the option
///   outside the quotes: -M"set Exif.Photo.DateTimeOriginal 2010:03:27 14:05:09";
/// - inside quotes a double quote becomes \" and the backslashes before a
///   double quote (or before the closing one) are doubled.
/// The arguments are separated by one blank each.
std::string WindowsCommandLine(const std::vector<std::string>& arguments);

}  // namespace mirelta
