#pragma once

#include <QString>

class QFontMetrics;

namespace mirelta::ui::qt {

/// `path` as it fits into `width` pixels of `metrics`' font: unchanged when
/// it fits; otherwise its leading directory names give way to an ellipsis
/// ("/…/Photos/2010"), as few as needed; a last name too wide by itself is
/// cut at its left.
QString ShortenPath(const QString& path, const QFontMetrics& metrics, int width);

}  // namespace mirelta::ui::qt
