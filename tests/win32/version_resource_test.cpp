// The version resource of each program a user gets: the project's one
// version, which Explorer's properties of the file show.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process_win32.h"

namespace mirelta {
namespace {

// Reads the version resource of each built executable through the Win32 version functions and
// compares its numbers and strings with the MIRELTA_VERSION macros. ReadVersion copies everything
// into one Version, and the test asserts `found` before it looks at the numbers.
struct Version {
  bool found = false;
  VS_FIXEDFILEINFO fixed{};
  std::wstring file_version;
  std::wstring original_name;
};

Version ReadVersion(const std::wstring& program) {
  Version version;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  if (size == 0) return version;
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(program.c_str(), 0, size, data.data())) return version;
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    // `value` points into `data`, which goes when the function returns, so the block is copied
    // out.
    version.fixed = *static_cast<VS_FIXEDFILEINFO*>(value);
    version.found = true;
  }
  // The path names one string table by its language and code page; where the resource lacks that
  // table, the string stays empty.
  if (VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\FileVersion", &value, &length)) {
    version.file_version = static_cast<const wchar_t*>(value);
  }
  if (VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename", &value, &length)) {
    version.original_name = static_cast<const wchar_t*>(value);
  }
  return version;
}

TEST(VersionResource, BothProgramsCarryTheProjectsVersion) {
  const std::filesystem::path bin = std::filesystem::u8path(testing::TestProgramDirectory()) / ".." / "bin";
  for (const std::wstring name : {L"mirelta.exe", L"mirelta-cli.exe"}) {
    // The names are plain ASCII, so narrowing them character by character loses nothing.
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const Version version = ReadVersion((bin / name).wstring());
    ASSERT_TRUE(version.found);
    EXPECT_EQ(version.fixed.dwSignature, 0xFEEF04BDu);
    // Each half packs two parts: version 1.2.3 has 0x00010002 in MS, and its 3 in the high word of
    // LS.
    EXPECT_EQ(HIWORD(version.fixed.dwFileVersionMS), MIRELTA_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(version.fixed.dwFileVersionMS), MIRELTA_VERSION_MINOR);
    EXPECT_EQ(HIWORD(version.fixed.dwFileVersionLS), MIRELTA_VERSION_PATCH);
    EXPECT_EQ(version.fixed.dwFileVersionMS, version.fixed.dwProductVersionMS);
    const std::string text = MIRELTA_VERSION;
    EXPECT_EQ(version.file_version, std::wstring(text.begin(), text.end()));
    EXPECT_EQ(version.original_name, name);
  }
}

}  // namespace
}  // namespace mirelta
