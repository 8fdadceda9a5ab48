/*
 * Converts between UTF-8 and UTF-16 with two calls each way: one measures, the next fills a string
 * of that size.
 */
#include "ui/win32/wide_text.h"

#include <windows.h>

namespace mirelta::ui::win32 {

std::wstring Widened(const std::string& utf8) {
  // Passing the length keeps embedded nulls and adds no terminator to the count; empty text gives
  // size 0 and an empty result.
  const int length = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

std::string Narrowed(const std::wstring& utf16) {
  const int length = static_cast<int>(utf16.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace mirelta::ui::win32
