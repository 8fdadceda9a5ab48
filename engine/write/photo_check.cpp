#include "engine/write/photo_check.h"

#include "engine/platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// libexiv2 0.27 hands out images in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace mirelta {
namespace {


// --- the JPEG's layout -------------------------------------------------------

/// What a walk over a file's JPEG markers finds.
struct JpegLayout {
  enum class Shape { kJpeg, kNotJpeg, kCutShort };
  Shape shape = Shape::kNotJpeg;
  /// From the first start-of-scan marker to the end of the file.
  std::string_view image_data;
  /// Whether an APP1 segment carries Exif data.
  bool has_exif_segment = false;
  /// Cut short: how many bytes from the start the walk needs to go on.
  std::size_t needed = 0;
};

/// Walks the marker segments from the start of image to the first start of
/// scan, each length checked against the file's end.
JpegLayout WalkMarkers(std::string_view file) {
  const auto byte_at = [file](std::size_t at) { return static_cast<unsigned char>(file[at]); };
  JpegLayout layout;
  if (file.size() < 2 || byte_at(0) != 0xFF || byte_at(1) != 0xD8) return layout;
  std::size_t at = 2;
  for (;;) {
    layout.needed = at + 2;
    if (at >= file.size()) break;
    if (byte_at(at) != 0xFF) return layout;
    while (at + 1 < file.size() && byte_at(at + 1) == 0xFF) ++at;  // fill bytes
    layout.needed = at + 2;
    if (at + 1 >= file.size()) break;
    const unsigned char marker = byte_at(at + 1);
    const bool standalone = marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
    if (standalone) {
      at += 2;
      continue;
    }
    if (marker == 0xD8 || marker == 0xD9) return layout;  // a second start, or an end before any scan
    layout.needed = at + 4;
    if (at + 4 > file.size()) break;
    const std::size_t length = (static_cast<std::size_t>(byte_at(at + 2)) << 8) | byte_at(at + 3);
    if (length < 2) return layout;
    layout.needed = at + 2 + length;
    if (at + 2 + length > file.size()) break;
    if (marker == 0xDA) {
      layout.shape = JpegLayout::Shape::kJpeg;
      layout.image_data = file.substr(at);
      layout.needed = 0;
      return layout;
    }
    if (marker == 0xE1 && length >= 8 && file.compare(at + 4, 6, std::string_view("Exif\0\0", 6)) == 0) {
      layout.has_exif_segment = true;
    }
    at += 2 + length;
  }
  layout.shape = JpegLayout::Shape::kCutShort;
  return layout;
}

// --- reading with libexiv2 ---------------------------------------------------

void LockXmpToolkit(void* mutex, bool lock) {
  if (lock) {
    static_cast<std::mutex*>(mutex)->lock();
  } else {
    static_cast<std::mutex*>(mutex)->unlock();
  }
}

/// Readies libexiv2 once per process: its XMP toolkit guarded for photos
/// checked on several threads, and its warnings muted, as the check names
/// every fault in its own words.
void PrepareLibrary() {
  static const bool prepared = [] {
    static std::mutex xmp_toolkit;
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(LockXmpToolkit, &xmp_toolkit);
    return true;
  }();
  static_cast<void>(prepared);
}

/// A photo's metadata as libexiv2 reads it from memory, or its reason why not.
struct ReadResult {
  std::unique_ptr<Exiv2::Image> image;
  std::string error;
};

/// Reads the photo in place: libexiv2 reads from the caller's bytes, no copy.
ReadResult ReadMetadata(std::string_view photo) {
  PrepareLibrary();
  ReadResult result;
  try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte*>(photo.data()), static_cast<long>(photo.size()));
#pragma GCC diagnostic pop
    image->readMetadata();
    result.image.reset(image.release());
  } catch (const Exiv2::AnyError& error) {
    result.error = error.what();
  } catch (const std::exception& error) {  // a length past the end, memory
    result.error = error.what();
  }
  return result;
}

// --- what differs by design --------------------------------------------------

/// Tags whose value is the place of something in the file, which a rewrite
/// moves: the pointers to the Exif, GPS and interoperability IFDs and to the
/// IFDs inside maker notes, the offsets of thumbnails and previews, and where
/// the maker note starts. Their values are not compared; the tag must still
/// be there, and where it points at data that libexiv2 hands over (a
/// thumbnail, a preview), that data must be the same. These are the tags
/// libexiv2 decodes as sub-IFD pointers, data offsets and the maker note's
/// place, but those that it leaves out of a JPEG altogether.
const std::unordered_set<std::string>& OffsetTags() {
  static const std::unordered_set<std::string> keys = [] {
    const struct {
      std::uint16_t tag;
      const char* group;
    } places[] = {
        {0x8769, "Image"}, {0x8825, "Image"}, {0x0144, "Image"},  // Exif IFD, GPS IFD, tiles
        {0xa005, "Photo"},                                        // interoperability IFD
        {0x0111, "Thumbnail"}, {0x0144, "Thumbnail"}, {0x014a, "Thumbnail"}, {0x0201, "Thumbnail"},
        {0x0001, "MakerNote"},  // Exif.MakerNote.Offset
        {0x2010, "Olympus2"}, {0x2020, "Olympus2"}, {0x2030, "Olympus2"}, {0x2031, "Olympus2"},
        {0x2040, "Olympus2"}, {0x2050, "Olympus2"}, {0x2100, "Olympus2"}, {0x2200, "Olympus2"},
        {0x2300, "Olympus2"}, {0x2400, "Olympus2"}, {0x2500, "Olympus2"}, {0x2600, "Olympus2"},
        {0x2700, "Olympus2"}, {0x2800, "Olympus2"}, {0x2900, "Olympus2"}, {0x3000, "Olympus2"},
        {0x0101, "OlympusCs"},
        {0x0011, "Nikon3"}, {0x0201, "NikonPreview"},
        {0x0004, "Pentax"}, {0x0004, "PentaxDng"},
        {0x0035, "Samsung2"}, {0x0201, "SamsungPreview"},
        {0xb028, "Sony1"}, {0x0088, "SonyMinolta"},
        {0x0088, "Minolta"},
    };
    std::unordered_set<std::string> built;
    for (const auto& place : places) built.insert(Exiv2::ExifKey(place.tag, place.group).key());
    return built;
  }();
  return keys;
}

/// The tags that libexiv2 never writes into a JPEG's IFD0: the TIFF
/// image-structure tags, which describe strips or a main image that a JPEG
/// does not have. (The Canon AF tags that it also leaves out are rebuilt
/// from Exif.Canon.AFInfo on every read, so they need no exception.)
bool IsImageStructureTag(const std::string& key) {
  static const std::unordered_set<std::string> keys = {
      "Exif.Image.PhotometricInterpretation", "Exif.Image.StripOffsets",
      "Exif.Image.RowsPerStrip",              "Exif.Image.StripByteCounts",
      "Exif.Image.JPEGInterchangeFormat",     "Exif.Image.JPEGInterchangeFormatLength",
      "Exif.Image.SubIFDs",
  };
  return keys.count(key) != 0;
}

/// The IFDs that libexiv2 never writes into a JPEG: sub-images, the
/// thumbnail's sub-IFD, Panasonic raw data, and the IFDs chained after the
/// thumbnail's.
bool IsInIfdLeftOutOfJpeg(const std::string& group) {
  static const std::unordered_set<std::string> groups = {
      "SubImage1", "SubImage2", "SubImage3", "SubImage4", "SubImage5",    "SubImage6", "SubImage7",
      "SubImage8", "SubImage9", "SubThumb1", "PanasonicRaw", "Image2", "Image3",
  };
  return groups.count(group) != 0;
}

// --- comparing ---------------------------------------------------------------

/// The items of one kind of metadata by key, in the order read, so that a
/// repeated key (IPTC keywords) is matched occurrence by occurrence and an
/// item the rewrite added cannot stand in for one it lost.
template <typename Item>
class ItemsByKey {
 public:
  template <typename Data>
  explicit ItemsByKey(const Data& data) {
    for (const Item& item : data) items_[item.key()].all.push_back(&item);
  }

  /// The next unmatched item with `key`; null when none is left.
  const Item* Take(const std::string& key) {
    const auto found = items_.find(key);
    if (found == items_.end() || found->second.taken == found->second.all.size()) return nullptr;
    return found->second.all[found->second.taken++];
  }

 private:
  struct Occurrences {
    std::vector<const Item*> all;
    std::size_t taken = 0;
  };
  std::unordered_map<std::string, Occurrences> items_;
};

/// Two binary values equal byte for byte (both written in one byte order,
/// so that a rewrite may change the photo's byte order).
class ValueComparer {
 public:
  bool Same(const Exiv2::Value& a, const Exiv2::Value& b) {
    if (a.typeId() != b.typeId() || a.count() != b.count() || a.size() != b.size()) return false;
    const auto size = static_cast<std::size_t>(a.size());
    if (first_.size() < size) first_.resize(size);
    if (second_.size() < size) second_.resize(size);
    a.copy(first_.data(), Exiv2::littleEndian);
    b.copy(second_.data(), Exiv2::littleEndian);
    return std::memcmp(first_.data(), second_.data(), size) == 0;
  }

 private:
  std::vector<Exiv2::byte> first_;
  std::vector<Exiv2::byte> second_;
};

bool SameBytes(const Exiv2::DataBuf& a, const Exiv2::DataBuf& b) {
  return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.pData_, b.pData_, a.size_) == 0);
}

/// A date tag's text: its bytes without the one terminating null.
std::string TagText(const Exiv2::Exifdatum& datum) {
  std::string text(static_cast<std::size_t>(datum.size()), '\0');
  if (!text.empty()) datum.copy(reinterpret_cast<Exiv2::byte*>(text.data()), Exiv2::littleEndian);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

/// What is wrong with a tag that `write` wrote: it must be absent where
/// the write removed it, else exactly its value.
std::optional<std::string> WrittenTagFault(const Exiv2::ExifData& exif, const TagWrite& write,
                                           const LogMessages& m) {
  const std::string key(DateTagKey(write.tag));
  const auto found = exif.findKey(Exiv2::ExifKey(key));
  if (!write.value) {
    if (found != exif.end()) return Filled(m.tag_not_removed, {key});
    return std::nullopt;
  }
  if (found == exif.end()) return Filled(m.tag_missing, {key});
  if (found->typeId() != Exiv2::asciiString || TagText(*found) != *write.value) {
    const bool stamp = write.tag == DateTag::kOriginal || write.tag == DateTag::kDigitized;
    const bool subsec = write.tag == DateTag::kSubSecOriginal || write.tag == DateTag::kSubSecDigitized;
    return Filled(stamp ? m.tag_not_stamp : subsec ? m.tag_not_milliseconds : m.tag_not_offset, {key});
  }
  return std::nullopt;
}

/// Whether the tag `key` is one whose value may change: one the write
/// writes.
bool MayChange(const std::string& key, const DateWrite& write) {
  for (const DateTag tag : kDateTags) {
    if (key != DateTagKey(tag)) continue;
    for (const TagWrite& written : write) {
      if (written.tag == tag) return true;
    }
  }
  return false;
}

/// Whether `exif` holds any tag of the Exif IFD.
bool HasExifIfdTags(const Exiv2::ExifData& exif) {
  return std::any_of(exif.begin(), exif.end(),
                     [](const Exiv2::Exifdatum& item) { return item.groupName() == "Photo"; });
}

std::optional<std::string> ExifFault(const Exiv2::ExifData& before, const Exiv2::ExifData& after,
                                     const DateWrite& write, const LogMessages& m) {
  // Removing the last tags of the Exif IFD (a photo that had no Exif of its
  // own gets its dates taken out again) empties it, and the tool then drops
  // the IFD together with its pointer, Exif.Image.ExifTag. That pointer may
  // go where the Exif IFD holds no tag any more; every tag that was in it
  // is still compared by itself.
  const bool exif_ifd_dropped = !HasExifIfdTags(after);
  // A maker note that libexiv2 decodes is written anew from its tags, and
  // its raw bytes hold offsets that move with it: its tags are compared.
  const bool maker_note_decoded = before.findKey(Exiv2::ExifKey("Exif.MakerNote.Offset")) != before.end();
  ItemsByKey<Exiv2::Exifdatum> remaining(after);
  ValueComparer values;
  for (const Exiv2::Exifdatum& item : before) {
    const std::string key = item.key();
    if (MayChange(key, write)) continue;
    if (IsImageStructureTag(key) || IsInIfdLeftOutOfJpeg(item.groupName())) continue;
    if (maker_note_decoded && key == "Exif.Photo.MakerNote") continue;
    const Exiv2::Exifdatum* kept = remaining.Take(key);
    if (kept == nullptr && exif_ifd_dropped && key == "Exif.Image.ExifTag") continue;
    if (kept == nullptr) return Filled(m.tag_lost, {key});
    if (OffsetTags().count(key) != 0) {
      if (item.value().sizeDataArea() != 0 && !SameBytes(item.value().dataArea(), kept->value().dataArea())) {
        return Filled(m.tag_changed, {key});
      }
      continue;
    }
    if (!values.Same(item.value(), kept->value())) return Filled(m.tag_changed, {key});
  }
  return std::nullopt;
}

std::optional<std::string> IptcFault(const Exiv2::IptcData& before, const Exiv2::IptcData& after,
                                     const LogMessages& m) {
  ItemsByKey<Exiv2::Iptcdatum> remaining(after);
  ValueComparer values;
  for (const Exiv2::Iptcdatum& item : before) {
    const std::string key = item.key();
    const Exiv2::Iptcdatum* kept = remaining.Take(key);
    if (kept == nullptr) return Filled(m.tag_lost, {key});
    if (!values.Same(item.value(), kept->value())) return Filled(m.tag_changed, {key});
  }
  return std::nullopt;
}

/// Two XMP values equal item by item: every language of a language
/// alternative, every member of an array, or the whole text.
bool SameXmpValue(const Exiv2::Value& a, const Exiv2::Value& b) {
  if (a.typeId() != b.typeId() || a.count() != b.count()) return false;
  if (a.typeId() == Exiv2::langAlt) {
    return static_cast<const Exiv2::LangAltValue&>(a).value_ ==
           static_cast<const Exiv2::LangAltValue&>(b).value_;
  }
  if (a.typeId() == Exiv2::xmpBag || a.typeId() == Exiv2::xmpSeq || a.typeId() == Exiv2::xmpAlt) {
    for (long member = 0; member < a.count(); ++member) {
      if (a.toString(member) != b.toString(member)) return false;
    }
    return true;
  }
  return a.toString() == b.toString();
}

/// XMP that libexiv2 decodes is compared property by property, as the tool
/// writes its packet anew; a packet that does not decode (or that libexiv2
/// reads without an XMP toolkit) is compared byte for byte.
std::optional<std::string> XmpFault(Exiv2::Image& before, Exiv2::Image& after, const LogMessages& m) {
  if (before.xmpData().empty()) {
    if (!before.xmpPacket().empty() && before.xmpPacket() != after.xmpPacket()) {
      return std::string(m.xmp_packet_changed);
    }
    return std::nullopt;
  }
  ItemsByKey<Exiv2::Xmpdatum> remaining(after.xmpData());
  for (const Exiv2::Xmpdatum& item : before.xmpData()) {
    const std::string key = item.key();
    const Exiv2::Xmpdatum* kept = remaining.Take(key);
    if (kept == nullptr) return Filled(m.tag_lost, {key});
    if (!SameXmpValue(item.value(), kept->value())) return Filled(m.tag_changed, {key});
  }
  return std::nullopt;
}

std::optional<std::string> MetadataFault(Exiv2::Image& before, Exiv2::Image& after, const DateWrite& write,
                                         const LogMessages& m) {
  for (const TagWrite& written : write) {
    if (auto fault = WrittenTagFault(after.exifData(), written, m)) return fault;
  }
  if (auto fault = ExifFault(before.exifData(), after.exifData(), write, m)) return fault;
  if (auto fault = IptcFault(before.iptcData(), after.iptcData(), m)) return fault;
  if (auto fault = XmpFault(before, after, m)) return fault;
  if (before.comment() != after.comment()) return std::string(m.comment_changed);
  if (!SameBytes(*before.iccProfile(), *after.iccProfile())) return std::string(m.icc_profile_changed);
  return std::nullopt;
}

/// `not_jpeg` or `cut_short`, the fault of the photo that `layout` shows,
/// where it is no whole JPEG.
std::optional<std::string> ShapeFault(const JpegLayout& layout, std::string_view not_jpeg,
                                      std::string_view cut_short) {
  switch (layout.shape) {
    case JpegLayout::Shape::kJpeg:
      return std::nullopt;
    case JpegLayout::Shape::kNotJpeg:
      return std::string(not_jpeg);
    case JpegLayout::Shape::kCutShort:
      return std::string(cut_short);
  }
  return std::string(not_jpeg);
}

/// The check of CheckWrittenPhoto.
std::optional<std::string> WrittenPhotoFault(std::string_view before, std::string_view after, const DateWrite& write,
                                             const LogMessages& m) {
  const JpegLayout original = WalkMarkers(before);
  if (auto fault = ShapeFault(original, m.original_not_jpeg, m.original_cut_short)) return fault;
  const JpegLayout stamped = WalkMarkers(after);
  if (auto fault = ShapeFault(stamped, m.photo_not_jpeg, m.photo_cut_short)) return fault;
  if (stamped.image_data != original.image_data) {
    const bool cut = stamped.image_data.size() < original.image_data.size() &&
                     original.image_data.compare(0, stamped.image_data.size(), stamped.image_data) == 0;
    return std::string(cut ? m.photo_cut_short : m.image_data_changed);
  }

  const ReadResult old_photo = ReadMetadata(before);
  if (!old_photo.image) return Filled(m.original_unreadable, {old_photo.error});
  // Exif that libexiv2 cannot decode is not written back: it would be lost.
  if (original.has_exif_segment && old_photo.image->exifData().empty()) {
    return std::string(m.original_exif_unreadable);
  }
  const ReadResult new_photo = ReadMetadata(after);
  if (!new_photo.image) return Filled(m.photo_unreadable, {new_photo.error});
  return MetadataFault(*old_photo.image, *new_photo.image, write, m);
}

}  // namespace

std::optional<std::string> CheckWrittenPhoto(std::string_view before, std::string_view after,
                                             const DateWrite& write, const LogMessages& messages) {
  return WrittenPhotoFault(before, after, write, messages);
}

std::optional<std::string> CheckStampedPhoto(std::string_view before, std::string_view after,
                                             const std::string& stamp, const LogMessages& messages) {
  return CheckWrittenPhoto(before, after, StampWrite(stamp), messages);
}

std::optional<PhotoDates> ReadPhotoDates(std::string_view photo, std::string* problem) {
  const ReadResult read = ReadMetadata(photo);
  if (!read.image) {
    if (problem) *problem = read.error;
    return std::nullopt;
  }
  const Exiv2::ExifData& exif = read.image->exifData();
  PhotoDates dates;
  for (const DateTag tag : kDateTags) {
    const auto found = exif.findKey(Exiv2::ExifKey(std::string(DateTagKey(tag))));
    if (found == exif.end()) continue;
    const auto index = static_cast<std::size_t>(tag);
    if (found->typeId() == Exiv2::asciiString) {
      dates.values[index] = TagText(*found);
    } else {
      dates.other_type[index] = true;
    }
  }
  return dates;
}

std::optional<DateValues> ReadDateTags(std::string_view photo) {
  std::optional<PhotoDates> dates = ReadPhotoDates(photo);
  if (!dates) return std::nullopt;
  return std::move(dates->values);
}

std::optional<PhotoDates> ReadPhotoDatesOf(const Platform& platform, const std::string& name,
                                           std::string* problem) {
  // A JPEG's tags all come before its first scan: the file is read up to
  // there, without the image data that is its bulk; libexiv2 reads no
  // further. A file that is no JPEG is read whole, for libexiv2 to know it
  // by its own kind.
  const auto wanted = [](std::string_view read) -> std::size_t {
    if (read.size() < 2) return 2;
    const JpegLayout layout = WalkMarkers(read);
    return layout.shape == JpegLayout::Shape::kCutShort ? layout.needed : 0;
  };
  std::string bytes;
  FileOutcome read = platform.ReadFileStart(name, wanted, bytes);
  if (read.ok() && WalkMarkers(bytes).shape == JpegLayout::Shape::kNotJpeg) read = platform.ReadWholeFile(name, bytes);
  if (!read.ok()) {
    if (problem) *problem = read.error;
    return std::nullopt;
  }
  return ReadPhotoDates(bytes, problem);
}

std::optional<DateValues> ReadDateTagsOf(const Platform& platform, const std::string& name) {
  std::optional<PhotoDates> dates = ReadPhotoDatesOf(platform, name);
  if (!dates) return std::nullopt;
  return std::move(dates->values);
}

bool AlreadyWritten(const PhotoDates& read, const DateWrite& write) {
  for (const TagWrite& tag : write) {
    if (read.other_type[static_cast<std::size_t>(tag.tag)]) return false;
  }
  return AlreadyWritten(read.values, write);
}

DateWrite RetypedWhereNeeded(DateWrite write, const PhotoDates& read) {
  for (TagWrite& tag : write) {
    if (tag.value && read.other_type[static_cast<std::size_t>(tag.tag)]) tag.retyped = true;
  }
  return write;
}

}  // namespace mirelta
