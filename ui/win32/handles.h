#pragma once

#include <windows.h>

#include <utility>

namespace mirelta::ui::win32 {

/// Owns one handle of the system and releases it with `Release` when it goes.
template <typename Handle, auto Release>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, Handle{})) {}
  Owned& operator=(Owned&& other) noexcept {
    Reset(std::exchange(other.handle_, Handle{}));
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { Reset(); }

  Handle Get() const { return handle_; }
  explicit operator bool() const { return handle_ != Handle{}; }
  void Reset(Handle handle = Handle{}) {
    if (handle_ != Handle{}) Release(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_{};
};

inline void DeleteFont(HFONT font) { DeleteObject(font); }
inline void DestroyIconHandle(HICON icon) { DestroyIcon(icon); }

using OwnedFont = Owned<HFONT, DeleteFont>;
using OwnedIcon = Owned<HICON, DestroyIconHandle>;

/// A search of FindFirstFileEx, closed when it goes.
class FileSearch {
 public:
  explicit FileSearch(HANDLE search) : search_(search) {}
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;
  ~FileSearch() {
    if (Valid()) FindClose(search_);
  }
  bool Valid() const { return search_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return search_; }

 private:
  HANDLE search_;
};

/// The device context of a window, for measuring text, released when it goes.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() { ReleaseDC(window_, dc_); }
  HDC Get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

/// Selects a GDI object into a device context and selects the previous one
/// back when it goes.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  ~Selection() { SelectObject(dc_, previous_); }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace mirelta::ui::win32
