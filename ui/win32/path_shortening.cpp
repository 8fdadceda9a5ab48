/*
 * Shortens a path for display by measuring ever shorter candidates in the device context's font
 * and returning the first that fits.
 */
#include "ui/win32/path_shortening.h"

#include <filesystem>

namespace mirelta::ui::win32 {

namespace {

constexpr wchar_t kEllipsis[] = L"\u2026";

bool Fits(HDC dc, const std::wstring& text, int width) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx <= width;
}

}  // namespace

std::wstring ShortenedPath(HDC dc, const std::wstring& path, int width) {
  if (Fits(dc, path, width)) return path;
  const std::filesystem::path whole(path);
  const std::wstring root = whole.root_path().wstring();
  std::wstring tail = whole.relative_path().wstring();
  // Drop one leading name after another while anything is left to drop.
  for (std::size_t separator = tail.find(L'\\'); separator != std::wstring::npos;
       separator = tail.find(L'\\')) {
    // With `C:\a\b`, the tail `a\b` becomes `b`, so the next candidate is `C:\…\b`.
    tail.erase(0, separator + 1);
    const std::wstring shortened = root + kEllipsis + L"\\" + tail;
    if (Fits(dc, shortened, width)) return shortened;
  }
  while (!tail.empty() && !Fits(dc, kEllipsis + tail, width)) tail.erase(0, 1);
  // The root is dropped here too; if no character of the name fits, the ellipsis is returned
  // alone, even when wider than `width`.
  return kEllipsis + tail;
}

}  // namespace mirelta::ui::win32
