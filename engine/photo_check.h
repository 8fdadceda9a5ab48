#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirelta {

/// What is wrong with a photo that the metadata tool has stamped, compared
/// with its bytes from before the tool ran; nothing when it is exactly the
/// photo as it should be: the same image data, every other metadata item
/// with its value, and both date tags exactly `stamp`. The text names the
/// first fault found, for the progress log ("the image data changed",
/// "Exif.Image.Make was lost").
std::optional<std::string> CheckStampedPhoto(std::string_view before, std::string_view after,
                                             const std::string& stamp);

}  // namespace mirelta
