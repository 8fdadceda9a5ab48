#pragma once

#include <windows.h>

#include <string>

namespace mirelta::ui::win32 {

/// `path` as it fits into `width` pixels of the font selected into `dc`:
/// unchanged when it fits; otherwise the directory names after the root give
/// way to an ellipsis ("C:\…\Photos\2010"), as few as needed; a last name
/// too wide by itself keeps only its end, after the ellipsis.
std::wstring ShortenedPath(HDC dc, const std::wstring& path, int width);

}  // namespace mirelta::ui::win32
