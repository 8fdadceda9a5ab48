// A run that ends while it holds a photo's private copy, as one that is
// killed: makes the copy of the photo PHOTO of the current directory as a run
// does, gives it the photo's attributes, writes the copy's folder (UTF-8) and
// a line break to its standard output, and ends at once, removing nothing.
//   interrupted_run PHOTO    exits with 0, or 99 to 101 where it cannot

#include <windows.h>

#include <memory>
#include <string>

#include "engine/platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 2) return 99;
  const std::unique_ptr<mirelta::Platform> platform = mirelta::CreateSystemPlatform();
  mirelta::PhotoFile file;
  if (!platform->InspectPhoto(argv[1], file).ok()) return 100;
  mirelta::FileOutcome outcome;
  const std::unique_ptr<mirelta::PhotoCopy> copy = platform->CopyPhoto(argv[1], file, outcome);
  if (copy == nullptr || !copy->KeepAttributes().ok()) return 101;
  const std::string folder = copy->Folder().path + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), folder.data(), static_cast<DWORD>(folder.size()), &written, nullptr);
  // No destructor runs: the copy and its folder stay, as the system lets go
  // of the folder's handle.
  TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}
