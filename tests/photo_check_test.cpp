// The check of a stamped photo, on photos that the real exiv2 stamped
// exactly as Mirelta runs it, and on faulty copies made from them with
// exiv2 and exiftool.
//
// Fixtures:
// - plain.jpg: a 32x24 JPEG without any Exif.
// - with_exif.jpg: plain.jpg with a few Exif tags (Make, Artist, a date).
// - camera_metadata.jpg: plain.jpg carrying the Exif and Canon maker note
//   of exiv2's own test photo exiv2-canon-powershot-s40.jpg (from its
//   source's test/data), with everything a camera photo and a photo manager
//   put there, made with exiftool 12.57:
//     exiftool -TagsFromFile exiv2-canon-powershot-s40.jpg -EXIF:all -MakerNotes
//              -x DateTimeOriginal -x CreateDate -x ThumbnailImage -x ModifyDate F
//     exiftool "-ThumbnailImage<=plain.jpg" -GPSLatitude=48.1486 -GPSLatitudeRef=N
//              -GPSLongitude=17.1077 -GPSLongitudeRef=E
//              "-IPTC:Caption-Abstract=Beach at noon" -IPTC:Keywords=beach -IPTC:Keywords=sea
//              -XMP-dc:Title=Beach -XMP-dc:Subject=beach "-Comment=Mirelta fixture"
//              "-ICC_Profile<=small.icc" F   (small.icc: exiv2's test/data)
//     exiftool "-IFD0:PhotometricInterpretation#=2" F
//   It has no date tags, so exiv2 must add both: the Exif block is built
//   anew, its offsets move and Exif.Image.PhotometricInterpretation is left
//   out, as for a real camera photo.
// - undecodable_xmp.jpg: plain.jpg with an XMP APP1 segment after its APP0
//   whose packet is not well-formed XML (an unclosed element), written by a
//   few lines of Python.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/write/photo_check.h"
#include "support/child_process.h"
#include "support/forwarding_platform.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ReadTagWithExiftool;
using testing::RunProgram;
using testing::ScopedTempDir;

const fs::path kFixtures = MIRELTA_FIXTURES_DIR;
const std::string kStamp = "2010:03:27  9:05:09";

/// Runs a program that must succeed on the photo.
void Run(std::vector<std::string> arguments, const fs::path& photo) {
  arguments.push_back(photo.string());
  const testing::ProgramResult result = RunProgram(arguments);
  ASSERT_EQ(result.exit_status, 0) << arguments[0] << ": " << result.standard_error;
}

/// Writes the stamp as Mirelta has the tool write it.
void StampWithExiv2(const fs::path& photo, const std::string& stamp) {
  Run({"/usr/bin/exiv2", "-k", "-Mset Exif.Photo.DateTimeOriginal " + stamp,
       "-Mset Exif.Photo.DateTimeDigitized " + stamp},
      photo);
}

void RunExiv2(std::vector<std::string> arguments, const fs::path& photo) {
  arguments.insert(arguments.begin(), {"/usr/bin/exiv2", "-k"});
  Run(arguments, photo);
}

void RunExiftool(std::vector<std::string> arguments, const fs::path& photo) {
  arguments.insert(arguments.begin(), {"/usr/bin/exiftool", "-q", "-overwrite_original"});
  Run(arguments, photo);
}

/// Whether both dates of the photo are `stamp`.
bool HasDates(const std::string& photo, const std::string& stamp) {
  const std::optional<DateValues> dates = ReadDateTags(photo);
  return dates && AlreadyWritten(*dates, StampWrite(stamp));
}

/// The JPEG segment (marker, length and payload) that starts at `at`.
std::string SegmentAt(const std::string& jpeg, std::size_t at) {
  const std::size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
  return jpeg.substr(at, 2 + length);
}

/// plain.jpg and the fixtures made from it hold SOI and a 16-byte APP0 first.
constexpr std::size_t kAfterApp0 = 20;

class PhotoCheckTest : public ::testing::Test {
 protected:
  /// A copy of the fixture in the temporary folder.
  fs::path Copy(const std::string& fixture, const std::string& name) {
    const fs::path photo = dir_.Path() / name;
    fs::copy_file(kFixtures / fixture, photo);
    return photo;
  }

  /// A copy of the fixture that the real tool has stamped with `stamp`.
  fs::path Stamped(const std::string& fixture, const std::string& name, const std::string& stamp = kStamp) {
    const fs::path photo = Copy(fixture, name);
    StampWithExiv2(photo, stamp);
    return photo;
  }

  ScopedTempDir dir_;
};

TEST_F(PhotoCheckTest, PhotosThatTheToolStampedPass) {
  const struct {
    std::string fixture;
    std::string stamp;
  } cases[] = {
      {"plain.jpg", "2010:03:27 14:05:09"},       // no Exif at all before
      {"with_exif.jpg", "2099:12:31 23:59:59"},   // both dates replaced
      {"camera_metadata.jpg", kStamp},            // rebuilt: offsets move, IFD0 structure tags go
      {"camera_metadata.jpg", "2010:+3:27 14:05:09"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = std::to_string(n++) + ".jpg";
    const std::string before = ReadFile(kFixtures / c.fixture);
    const std::string after = ReadFile(Stamped(c.fixture, name, c.stamp));
    EXPECT_EQ(CheckStampedPhoto(before, after, c.stamp), std::nullopt) << c.fixture << " " << c.stamp;
    EXPECT_TRUE(HasDates(after, c.stamp)) << c.fixture;
  }
}

// Shows that the passing camera photo goes through both exceptions: what
// exiv2 leaves out of IFD0 and the offsets that move.
TEST_F(PhotoCheckTest, TheCameraPhotosRewriteMovesOffsetsAndDropsItsImageStructureTag) {
  const fs::path before = kFixtures / "camera_metadata.jpg";
  const fs::path after = Stamped("camera_metadata.jpg", "stamped.jpg");
  EXPECT_EQ(ReadTagWithExiftool(before, "IFD0:PhotometricInterpretation"), "RGB");
  EXPECT_EQ(ReadTagWithExiftool(after, "IFD0:PhotometricInterpretation"), "");
  EXPECT_NE(ReadTagWithExiftool(before, "ThumbnailOffset"), ReadTagWithExiftool(after, "ThumbnailOffset"));
  EXPECT_EQ(ReadTagWithExiftool(after, "Canon:OwnerName"), "Andreas Huggel");
}

/// A change made to the stamped camera photo, and what the check says.
struct Damage {
  std::string what;
  std::function<void(const fs::path& photo)> make;
  std::optional<std::string> fault;
};

void EditBytes(const fs::path& photo, const std::function<void(std::string&)>& edit) {
  std::string bytes = ReadFile(photo);
  edit(bytes);
  std::ofstream(photo, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(PhotoCheckTest, EachFaultOfTheStampedPhotoIsNamed) {
  const std::string other_thumbnail = (dir_.Path() / "thumbnail.jpg").string();
  {
    std::string thumbnail = ReadFile(kFixtures / "plain.jpg");
    thumbnail[thumbnail.size() - 10] ^= 0x01;
    std::ofstream(other_thumbnail, std::ios::binary) << thumbnail;
  }
  const Damage damages[] = {
      {"nothing", [](const fs::path&) {}, std::nullopt},
      {"a tag added", [](const fs::path& p) { RunExiv2({"-Mset Exif.Image.Software Mirelta"}, p); }, std::nullopt},
      {"one byte of the image data",
       [](const fs::path& p) { EditBytes(p, [](std::string& b) { b[b.size() - 20] ^= 0x40; }); },
       "the image data changed"},
      {"the last 71 bytes and the end of image",
       [](const fs::path& p) { EditBytes(p, [](std::string& b) { b.resize(b.size() - 71); }); },
       "the photo is cut short"},
      {"cut in the Exif segment", [](const fs::path& p) { EditBytes(p, [](std::string& b) { b.resize(100); }); },
       "the photo is cut short"},
      {"not a JPEG", [](const fs::path& p) { EditBytes(p, [](std::string& b) { b = "not a photo\n"; }); },
       "the photo is not a JPEG"},
      {"a tag dropped", [](const fs::path& p) { RunExiv2({"-Mdel Exif.Image.Make"}, p); }, "Exif.Image.Make was lost"},
      {"a maker note tag dropped", [](const fs::path& p) { RunExiv2({"-Mdel Exif.Canon.OwnerName"}, p); },
       "Exif.Canon.OwnerName was lost"},
      {"GPS dropped", [](const fs::path& p) { RunExiftool({"-GPS:all="}, p); }, "Exif.Image.GPSTag was lost"},
      {"a tag's value", [](const fs::path& p) { RunExiv2({"-Mset Exif.Image.Model Canon PowerShot S41"}, p); },
       "Exif.Image.Model changed"},
      {"the thumbnail's bytes",
       [&other_thumbnail](const fs::path& p) { RunExiftool({"-ThumbnailImage<=" + other_thumbnail}, p); },
       "Exif.Thumbnail.JPEGInterchangeFormat changed"},
      {"a date not the stamp",
       [](const fs::path& p) { RunExiv2({"-Mset Exif.Photo.DateTimeOriginal 2010:03:27 09:05:09"}, p); },
       "Exif.Photo.DateTimeOriginal is not the stamp"},
      {"one date missing", [](const fs::path& p) { RunExiv2({"-Mdel Exif.Photo.DateTimeDigitized"}, p); },
       "Exif.Photo.DateTimeDigitized is missing"},
      {"XMP dropped", [](const fs::path& p) { RunExiv2({"-dx"}, p); }, "Xmp.dc.subject was lost"},
      {"an XMP value", [](const fs::path& p) { RunExiftool({"-XMP-dc:Title=Sea"}, p); }, "Xmp.dc.title changed"},
      {"the comment", [](const fs::path& p) { RunExiv2({"-cAnother comment"}, p); }, "the JPEG comment changed"},
      {"the comment dropped", [](const fs::path& p) { RunExiv2({"-dc"}, p); }, "the JPEG comment changed"},
      {"ICC dropped", [](const fs::path& p) { RunExiftool({"-ICC_Profile="}, p); }, "the ICC profile changed"},
      {"IPTC dropped", [](const fs::path& p) { RunExiv2({"-di"}, p); }, "Iptc.Application2.Keywords was lost"},
      {"the last of two keywords", [](const fs::path& p) { RunExiftool({"-IPTC:Keywords-=sea"}, p); },
       "Iptc.Application2.Keywords was lost"},
      {"a keyword replaced by a copy of another",
       [](const fs::path& p) { RunExiftool({"-IPTC:Keywords-=sea", "-IPTC:Keywords+=beach"}, p); },
       "Iptc.Application2.Keywords changed"},
      {"the caption dropped", [](const fs::path& p) { RunExiv2({"-Mdel Iptc.Application2.Caption"}, p); },
       "Iptc.Application2.Caption was lost"},
  };
  const std::string before = ReadFile(kFixtures / "camera_metadata.jpg");
  int n = 0;
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    const fs::path photo = Stamped("camera_metadata.jpg", std::to_string(n++) + ".jpg");
    damage.make(photo);
    EXPECT_EQ(CheckStampedPhoto(before, ReadFile(photo), kStamp), damage.fault);
  }
}

TEST_F(PhotoCheckTest, AnXmpPacketThatDoesNotDecodeIsComparedByItsBytes) {
  const std::string before = ReadFile(kFixtures / "undecodable_xmp.jpg");
  const std::string packet_segment = SegmentAt(before, kAfterApp0);
  ASSERT_EQ(packet_segment.substr(4, 28), "http://ns.adobe.com/xap/1.0/");

  // Debian's exiv2 drops the packet it cannot decode, and ends with 0.
  const std::string dropped = ReadFile(Stamped("undecodable_xmp.jpg", "dropped.jpg"));
  EXPECT_EQ(CheckStampedPhoto(before, dropped, kStamp), "the XMP packet changed");

  // As an exiv2 without XMP support writes it: the packet kept as it was.
  std::string kept = ReadFile(Stamped("plain.jpg", "kept.jpg"));
  kept.insert(kAfterApp0, packet_segment);
  EXPECT_EQ(CheckStampedPhoto(before, kept, kStamp), std::nullopt);

  std::string changed = kept;
  changed[kAfterApp0 + packet_segment.find("unclosed")] = 'U';
  EXPECT_EQ(CheckStampedPhoto(before, changed, kStamp), "the XMP packet changed");
}

// Where nothing can show what the photo held, the check cannot pass it, even
// when the tool left it exactly as it was.
TEST_F(PhotoCheckTest, AnOriginalThatCannotBeReadIsAFault) {
  const std::string plain = ReadFile(kFixtures / "plain.jpg");
  // plain.jpg with an Exif APP1 segment holding the TIFF structure `tiff`.
  const auto with_exif = [&plain](const std::string& tiff) {
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    std::string photo = plain;
    photo.insert(kAfterApp0, std::string("\xFF\xE1") + static_cast<char>((payload.size() + 2) >> 8) +
                                 static_cast<char>((payload.size() + 2) & 0xFF) + payload);
    return photo;
  };
  const struct {
    std::string what;
    std::string before;
    std::string fault;
  } cases[] = {
      {"no JPEG", "not a photo\n", "the original photo is not a JPEG"},
      {"an empty file", "", "the original photo is not a JPEG"},
      {"cut short", plain.substr(0, 30), "the original photo is cut short"},
      {"Exif without a TIFF header", with_exif("XX*\0\0\0\0\0"),
       "the original photo cannot be read: This does not look like a TIFF image"},
      // IFD0 claims 65535 entries: libexiv2 reads no tag and would write none back.
      {"Exif that does not decode", with_exif(std::string("II*\0\x08\0\0\0\xFF\xFF", 10)),
       "the original photo's Exif data cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckStampedPhoto(c.before, c.before, kStamp), c.fault);
    EXPECT_FALSE(HasDates(c.before, kStamp));
  }
}

TEST_F(PhotoCheckTest, ReadsEachDateAndOffsetTagAsItsTextOrAbsent) {
  const fs::path photo = Stamped("camera_metadata.jpg", "offset.jpg");
  RunExiv2({"-Mset Exif.Photo.OffsetTimeOriginal +02:00", "-Mdel Exif.Photo.DateTimeDigitized"}, photo);
  const std::optional<DateValues> dates = ReadDateTags(ReadFile(photo));
  ASSERT_TRUE(dates);
  EXPECT_EQ(*dates, (DateValues{kStamp, std::nullopt, "+02:00", std::nullopt}));
  EXPECT_EQ(ReadDateTags("not a photo"), std::nullopt);
}

/// The system's platform, counting the bytes that reads hand over.
class CountingPlatform : public testing::ForwardingPlatform {
 public:
  FileOutcome ReadWholeFile(const std::string& name, std::string& contents) const override {
    const FileOutcome outcome = ForwardingPlatform::ReadWholeFile(name, contents);
    read += contents.size();
    return outcome;
  }
  FileOutcome ReadFileStart(const std::string& name, const FileStartWanted& wanted,
                            std::string& contents) const override {
    const FileOutcome outcome = ForwardingPlatform::ReadFileStart(name, wanted, contents);
    read += contents.size();
    return outcome;
  }

  mutable std::size_t read = 0;
};

TEST_F(PhotoCheckTest, TheDatesOfAPhotoFileAreReadFromItsMetadataAloneUpToItsFirstScan) {
  // A camera's photo of 4 MB: its bulk is image data, after the first scan.
  const std::string camera = ReadFile(Stamped("camera_metadata.jpg", "camera.jpg"));
  const std::size_t scan = camera.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  const std::string large = camera.substr(0, camera.size() - 2) + std::string(4 << 20, 'x') + "\xFF\xD9";
  const std::string small = ReadFile(Stamped("with_exif.jpg", "small.jpg"));
  const struct {
    const char* label;
    std::string bytes;
    /// The most that may be read; 0 for the whole file.
    std::size_t most;
  } cases[] = {
      {"a camera's large photo", large, scan + kFileStartChunk},
      {"a small stamped photo", small, 0},
      {"a photo without dates", ReadFile(kFixtures / "plain.jpg"), 0},
      {"a photo cut short in its Exif", small.substr(0, 40), 0},
      {"no JPEG", "not a photo, but a text long enough to be read as one", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = dir_.Path() / "photo.jpg";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    CountingPlatform platform;
    const std::optional<PhotoDates> of_file = ReadPhotoDatesOf(platform, file.string());
    const std::optional<PhotoDates> of_bytes = ReadPhotoDates(c.bytes);
    ASSERT_EQ(of_file.has_value(), of_bytes.has_value());
    if (of_file) {
      EXPECT_EQ(of_file->values, of_bytes->values);
      EXPECT_EQ(of_file->other_type, of_bytes->other_type);
    }
    if (c.most != 0) {
      EXPECT_LE(platform.read, c.most);
    } else {
      EXPECT_LE(platform.read, c.bytes.size() * 2) << "a file that is no JPEG is read twice at most";
    }
  }
  CountingPlatform platform;
  const fs::path file = dir_.Path() / "camera.jpg";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << large;
  const std::optional<PhotoDates> dates = ReadPhotoDatesOf(platform, file.string());
  ASSERT_TRUE(dates);
  EXPECT_TRUE(AlreadyWritten(*dates, StampWrite(kStamp)));
}

TEST_F(PhotoCheckTest, AWriteOfOffsetsOrOfRemovalsIsCheckedTagByTag) {
  const std::string before = ReadFile(Stamped("camera_metadata.jpg", "before.jpg"));
  const DateWrite with_offsets{{DateTag::kOriginal, kStamp},
                               {DateTag::kDigitized, kStamp},
                               {DateTag::kOffsetOriginal, "+02:00"},
                               {DateTag::kOffsetDigitized, "+02:00"}};
  const fs::path offsets = Stamped("camera_metadata.jpg", "offsets.jpg");
  RunExiv2({"-Mset Exif.Photo.OffsetTimeOriginal +02:00", "-Mset Exif.Photo.OffsetTimeDigitized +02:00"}, offsets);
  EXPECT_EQ(CheckWrittenPhoto(before, ReadFile(offsets), with_offsets), std::nullopt);
  const fs::path one_offset = Stamped("camera_metadata.jpg", "one_offset.jpg");
  RunExiv2({"-Mset Exif.Photo.OffsetTimeOriginal +02:00", "-Mset Exif.Photo.OffsetTimeDigitized +01:00"}, one_offset);
  EXPECT_EQ(CheckWrittenPhoto(before, ReadFile(one_offset), with_offsets),
            "Exif.Photo.OffsetTimeDigitized is not the offset");

  const DateWrite removal{{DateTag::kOriginal, std::nullopt}, {DateTag::kDigitized, std::nullopt}};
  const fs::path removed = Stamped("camera_metadata.jpg", "removed.jpg");
  RunExiv2({"-Mdel Exif.Photo.DateTimeOriginal", "-Mdel Exif.Photo.DateTimeDigitized"}, removed);
  EXPECT_EQ(CheckWrittenPhoto(before, ReadFile(removed), removal), std::nullopt);
  EXPECT_EQ(CheckWrittenPhoto(before, before, removal), "Exif.Photo.DateTimeOriginal was not removed");
}

// A photo without Exif of its own gets an Exif IFD holding only its dates;
// taking them out empties it, and the tool drops it with its pointer.
TEST_F(PhotoCheckTest, TakingOutTheOnlyTagsOfTheExifIfdMayDropItsPointer) {
  const std::string stamped = ReadFile(Stamped("plain.jpg", "stamped.jpg"));
  const DateWrite removal{{DateTag::kOriginal, std::nullopt}, {DateTag::kDigitized, std::nullopt}};
  const fs::path removed = Stamped("plain.jpg", "removed.jpg");
  RunExiv2({"-Mdel Exif.Photo.DateTimeOriginal", "-Mdel Exif.Photo.DateTimeDigitized"}, removed);
  EXPECT_EQ(ReadTagWithExiftool(removed, "ExifOffset"), "") << "the pointer is gone";
  EXPECT_EQ(CheckWrittenPhoto(stamped, ReadFile(removed), removal), std::nullopt);

  // Where the Exif IFD held other tags, their loss is still named.
  const std::string camera = ReadFile(Stamped("camera_metadata.jpg", "camera.jpg"));
  const fs::path no_exif_ifd = Stamped("camera_metadata.jpg", "no_exif_ifd.jpg");
  RunExiftool({"-ExifIFD:all="}, no_exif_ifd);
  const std::optional<std::string> fault = CheckWrittenPhoto(camera, ReadFile(no_exif_ifd), removal);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->rfind("Exif.Photo.", 0), 0u) << *fault;
  EXPECT_NE(*fault, "Exif.Photo.DateTimeOriginal was lost");
}

TEST_F(PhotoCheckTest, HasDatesOnlyWhenBothAreTheStamp) {
  const fs::path one_date = Stamped("with_exif.jpg", "one.jpg");
  RunExiv2({"-Mdel Exif.Photo.DateTimeDigitized"}, one_date);
  const std::string stamped = ReadFile(Stamped("camera_metadata.jpg", "stamped.jpg"));
  EXPECT_TRUE(HasDates(stamped, kStamp));
  EXPECT_FALSE(HasDates(stamped, "2010:03:27 09:05:09"));
  EXPECT_FALSE(HasDates(ReadFile(one_date), kStamp));
  EXPECT_FALSE(HasDates(ReadFile(kFixtures / "plain.jpg"), kStamp));
}

}  // namespace
}  // namespace mirelta
