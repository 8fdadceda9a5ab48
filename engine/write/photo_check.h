#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/log/log_messages.h"
#include "engine/names/date_tags.h"

namespace mirelta {

class Platform;

/// What is wrong with a photo that the metadata tool has written `write`
/// into, compared with its bytes from before the tool ran; nothing when it
/// is exactly the photo as it should be: the same image data, every other
/// metadata item with its value, and each tag of the write exactly its
/// value, or absent where the write removes it. The text names the first
/// fault found, for the progress log ("the image data changed",
/// "Exif.Image.Make was lost"), in the language of `messages`. A `before`
/// that cannot be read is a fault too, as nothing could then show that the
/// tool kept what it held.
std::optional<std::string> CheckWrittenPhoto(std::string_view before, std::string_view after,
                                             const DateWrite& write,
                                             const LogMessages& messages = EnglishLogMessages());

/// The check of a photo stamped with both dates `stamp` and nothing else.
std::optional<std::string> CheckStampedPhoto(std::string_view before, std::string_view after,
                                             const std::string& stamp,
                                             const LogMessages& messages = EnglishLogMessages());

/// A photo's date and offset tags as read.
struct PhotoDates {
  /// Each tag's text. A tag stored with another type than the text (Ascii)
  /// that a write gives it holds no date for any reader: it counts as absent.
  DateValues values;
  /// The tags that are there with another type than text.
  std::array<bool, kDateTagCount> other_type{};
};

/// The photo's date and offset tags; nothing for a photo that libexiv2
/// cannot read, and then, where `problem` is given, libexiv2's reason in it.
/// Lets a run leave already dated photos alone, and a journal say what a
/// photo held before.
std::optional<PhotoDates> ReadPhotoDates(std::string_view photo, std::string* problem = nullptr);
std::optional<DateValues> ReadDateTags(std::string_view photo);

/// The date and offset tags of the photo `name` of the current directory;
/// nothing where it cannot be read, as a file or by libexiv2, and then, where
/// `problem` is given, the reason in it.
std::optional<PhotoDates> ReadPhotoDatesOf(const Platform& platform, const std::string& name,
                                           std::string* problem = nullptr);
std::optional<DateValues> ReadDateTagsOf(const Platform& platform, const std::string& name);

/// Whether the photo's tags `read` are already what `write` makes them: a
/// tag of another type than text never is, nor is it absent.
bool AlreadyWritten(const PhotoDates& read, const DateWrite& write);

/// `write` with the type named for each tag that `read` holds with another
/// type, so that the tool writes it as text.
DateWrite RetypedWhereNeeded(DateWrite write, const PhotoDates& read);

}  // namespace mirelta
