#include "progress_line.h"

namespace mirelta::cli {

// The console says nothing about how wide it draws a character, so only the
// printable ASCII characters have a width that is known.
int CharacterColumns(char32_t character) { return character >= 0x20 && character < 0x7F ? 1 : -1; }

}  // namespace mirelta::cli
