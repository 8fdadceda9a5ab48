/*
 * Hands the code point to wcwidth, whose -1 for unprintable characters passes through unchanged.
 */
#include <wchar.h>

#include "progress_line.h"

namespace mirelta::cli {

static_assert(sizeof(wchar_t) >= sizeof(char32_t), "a wchar_t holds any code point");

int CharacterColumns(char32_t character) { return wcwidth(static_cast<wchar_t>(character)); }

}  // namespace mirelta::cli
