/*
 * Compares a photo's image data before and after stamping, so that the segments ahead of the first
 * scan may differ but nothing from there on.
 */
#include "photo_check.h"

namespace mirelta {
namespace {

/// The image data of a JPEG: from its first start-of-scan marker to its end.
std::string_view ImageData(std::string_view jpeg) {
  if (jpeg.size() < 4 || jpeg.substr(0, 2) != "\xFF\xD8") return {};
  for (std::size_t at = 2; at + 4 <= jpeg.size();) {
    if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return {};
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == 0xDA) return jpeg.substr(at);
    const std::size_t length =
        (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8) |
        static_cast<unsigned char>(jpeg[at + 3]);
    // The length counts its own two bytes but not the marker's: with length 16 at offset 2, the
    // next marker is at 2 + 2 + 16 = 20.
    at += 2 + length;
  }
  return {};
}

}  // namespace

std::optional<std::string> CheckStampedPhoto(std::string_view before, std::string_view after,
                                             const std::string& /*stamp*/) {
  const std::string_view image = ImageData(after);
  // Two photos without a scan would compare equal, so an empty result is a fault by itself.
  if (image.empty() || image != ImageData(before)) return std::string("the image data changed");
  return std::nullopt;
}

}  // namespace mirelta
