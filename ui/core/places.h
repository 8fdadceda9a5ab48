#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/mount_table.h"

namespace mirelta::ui {

using ::mirelta::MountEntry;
using ::mirelta::ParseMountInfo;
using ::mirelta::UnescapeMountField;

/// Whether a file manager shows the mount as a volume of the user's: one of
/// all of a file system that holds files (no pseudo file system, tmpfs or
/// snap image, no bind mount of a directory, though a Btrfs subvolume
/// mounted whole), mounted under /media, /run/media or /mnt (or at /media or
/// /mnt itself), along no hidden folder.
bool IsUserVolume(const MountEntry& entry);

/// The pictures folder that the user's XDG_PICTURES_DIR names in the text of
/// user-dirs.dirs: "$HOME/..." under `home`, or an absolute path; `home`
/// where the file names none (as xdg-user-dir answers), or names one in a
/// form it does not take.
std::string PicturesDirectory(std::string_view user_dirs_text, const std::string& home);

/// The places that the drive box lists, in this order: the root, the home
/// folder, the pictures folder (where it is neither of those), then the
/// user's volumes of the mount table `mountinfo` in the order of their
/// paths. Each is listed once; the home and pictures folders only where
/// `is_directory` says they are directories, as every volume must be too.
std::vector<std::string> ListPlaces(std::string_view mountinfo, const std::string& home, const std::string& pictures,
                                    const std::function<bool(const std::string&)>& is_directory);

/// The index of the place that holds `directory`: the longest of `places`
/// that is `directory` or one of its parents; -1 when none is.
int PlaceOf(const std::vector<std::string>& places, const std::string& directory);

/// The places of this machine and user: the mount table of this process,
/// $HOME, and the pictures folder of $XDG_CONFIG_HOME/user-dirs.dirs
/// (~/.config where XDG_CONFIG_HOME is unset or relative).
std::vector<std::string> SystemPlaces();

}  // namespace mirelta::ui
