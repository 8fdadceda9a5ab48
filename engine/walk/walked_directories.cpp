#include "engine/walk/walked_directories.h"

#include <utility>

namespace mirelta {

std::optional<std::string> WalkedDirectories::Enter(const FileIdentity& identity, const std::string& shown_path) {
  const Directory* parent = entered_.empty() ? nullptr : entered_.back().kept;
  const std::string* parent_path = entered_.empty() ? nullptr : &entered_.back().path;
  // A path that goes on from its parent's keeps only what follows; a path
  // of its own (the walk's start, a link shown by where it leads) is kept
  // whole.
  const bool goes_on = parent != nullptr && shown_path.compare(0, parent_path->size(), *parent_path) == 0;
  const auto [found, is_new] =
      directories_.try_emplace(identity, Directory{goes_on ? parent : nullptr,
                                                   goes_on ? shown_path.substr(parent_path->size()) : shown_path});
  if (!is_new) return PathOf(found->second);
  found->second.rest.shrink_to_fit();
  entered_.push_back({&found->second, shown_path});
  return std::nullopt;
}

void WalkedDirectories::EnterUnknown(const std::string& shown_path) {
  // Its subdirectories' paths go on from the nearest kept directory's.
  if (entered_.empty()) {
    entered_.push_back({nullptr, shown_path});
  } else {
    entered_.push_back(entered_.back());
  }
}

void WalkedDirectories::Leave() {
  if (!entered_.empty()) entered_.pop_back();
}

std::size_t WalkedDirectories::HeldBytes() const {
  // A map node holds its value beside the tree's three links and colour.
  constexpr std::size_t kNode = sizeof(std::pair<const FileIdentity, Directory>) + 4 * sizeof(void*);
  std::size_t bytes = 0;
  for (const auto& [identity, directory] : directories_) {
    bytes += kNode;
    if (directory.rest.capacity() > std::string().capacity()) bytes += directory.rest.capacity() + 1;
  }
  return bytes;
}

std::string WalkedDirectories::PathOf(const Directory& directory) {
  std::vector<const std::string*> parts;
  for (const Directory* at = &directory; at != nullptr; at = at->parent) parts.push_back(&at->rest);
  std::string path;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) path += **part;
  return path;
}

}  // namespace mirelta
