/*
 * Each override passes its arguments unchanged to one real Platform, held in system_, and hands
 * back its result as it came. A test derives from the class and overrides only the operation it
 * wants to fake, calling the base version where the real effect is still needed. The object in
 * system_ is separate, so calls it makes to its own methods never reach a test's override.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/platform.h"

namespace mirelta::testing {

/// The system's platform, operation by operation, for a test to stand in
/// for one of them where the real one cannot show a case.
class ForwardingPlatform : public Platform {
 public:
  // An override that does not call on to this one leaves system_ unaware of the move, while
  // ListCurrentDirectory, which takes no path, still asks system_.
  EnterResult EnterDirectory(const std::string& path) override { return system_->EnterDirectory(path); }
  void LeaveDirectory() override { system_->LeaveDirectory(); }
  std::string CurrentDirectory() const override { return system_->CurrentDirectory(); }
  std::string DirectoryForLog(const std::string& directory) const override {
    return system_->DirectoryForLog(directory);
  }
  std::unique_ptr<DirectoryListing> ListCurrentDirectory(std::string& error) override {
    return system_->ListCurrentDirectory(error);
  }
  std::optional<FileIdentity> IdentifyFile(const std::string& name) const override {
    return system_->IdentifyFile(name);
  }
  FileOutcome InspectPhoto(const std::string& name, PhotoFile& file) const override {
    return system_->InspectPhoto(name, file);
  }
  std::unique_ptr<PhotoCopy> CopyPhoto(const std::string& name, const PhotoFile& file,
                                       FileOutcome& outcome) override {
    return system_->CopyPhoto(name, file, outcome);
  }
  // The pointers reach system_ as they are: a test whose CopyPhoto returns a PhotoCopy of its own
  // has to reckon with system_ receiving it here.
  std::vector<PlacedCopy> PutInPlace(const std::vector<PhotoCopy*>& copies) override {
    return system_->PutInPlace(copies);
  }
  void RemoveLeftFolders() override { system_->RemoveLeftFolders(); }
  FileOutcome RenameFile(const std::string& from, const std::string& to) override {
    return system_->RenameFile(from, to);
  }
  FileOutcome RemoveFile(const std::string& name) override { return system_->RemoveFile(name); }
  FileOutcome ReadWholeFile(const std::string& name, std::string& contents) const override {
    return system_->ReadWholeFile(name, contents);
  }
  unsigned Processors() const override { return system_->Processors(); }
  FileOutcome ReadFileStart(const std::string& name, const FileStartWanted& wanted,
                            std::string& contents) const override {
    return system_->ReadFileStart(name, wanted, contents);
  }
  std::string FullPath(const std::string& path) const override { return system_->FullPath(path); }
  std::unique_ptr<JournalFile> OpenJournal(const std::string& path, bool writing, std::string& error) override {
    return system_->OpenJournal(path, writing, error);
  }
  std::optional<int> UtcOffsetAt(const LocalTime& moment) const override { return system_->UtcOffsetAt(moment); }
  std::optional<int> UtcOffsetAtInstant(std::int64_t seconds) const override {
    return system_->UtcOffsetAtInstant(seconds);
  }
  bool IsHiddenName(const std::string& name) const override { return system_->IsHiddenName(name); }
  ProgramId StartProgram(const std::vector<std::string>& arguments) override {
    return system_->StartProgram(arguments);
  }
  ProgramId StartProgramIn(const std::vector<std::string>& arguments, const ProgramFolder& folder) override {
    return system_->StartProgramIn(arguments, folder);
  }
  // Takes no id, so it reports on what system_ itself started; a test that makes up a ProgramId in
  // StartProgram or StartProgramIn must supply its end here too.
  std::optional<ProgramEnd> CollectProgramEnd(WaitTime wait) override { return system_->CollectProgramEnd(wait); }
  std::string LocateProgram(const std::string& name) const override { return system_->LocateProgram(name); }

 private:
  // Made anew for each object and destroyed with it. No method checks it for null, so
  // CreateSystemPlatform must return a platform.
  std::unique_ptr<Platform> system_ = CreateSystemPlatform();
};

}  // namespace mirelta::testing
