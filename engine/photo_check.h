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
/// "Exif.Image.Make was lost"). A `before` that cannot be read is a fault
/// too, as nothing could then show that the tool kept what it held.
std::optional<std::string> CheckStampedPhoto(std::string_view before, std::string_view after,
                                             const std::string& stamp);

/// Whether both date tags of the photo are exactly `stamp`; false for a
/// photo that cannot be read. Lets a run leave already dated photos alone.
bool HasDates(std::string_view photo, const std::string& stamp);

}  // namespace mirelta
