#pragma once

#include <string>
#include <vector>

namespace mirelta::testing {

/// Valid Windows photo names that a command line, a code page or a shell
/// could get wrong: blanks, apostrophes, commas, $, %, ^, &, ;, brackets,
/// Slovak and Japanese letters (the last ones outside every ANSI code page).
inline const std::vector<std::string>& HostilePhotoNames() {
  static const std::vector<std::string> names = {
      "'10-03-27 14.05.09 Beach.jpg",
      "'10-03-27  9.05.09 two  blanks.JPG",
      "'11-04-28 15.06.10 it's, a $HOME %PATH% ^caret & more; end.jpg",
      "'12-05-29 16.07.11 (round) [square] {curly} =+@#!~`.jpg",
      "'13-06-30 17.08.12 \xc5\xbdlt\xc3\xbd k\xc3\xb4\xc5\x88 \xc3\xba\xc4\x8f" "as.jpg",  // Žltý kôň úďas
      "'14-07-31 18.09.13 \xe6\x97\xa5\xe6\x9c\xac\xe3\x81\xae\xe5\x86\x99\xe7\x9c\x9f.jpg",  // 日本の写真
      "'15-08-01 19.10.14 %%~dp0 ^^ && !x! -Mset x.jpg",
  };
  return names;
}

}  // namespace mirelta::testing
