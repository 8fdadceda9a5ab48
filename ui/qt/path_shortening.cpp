/*
 * Fits a path to a pixel width by trying ever shorter tails of whole names, measured in the given
 * font.
 */
#include "ui/qt/path_shortening.h"

#include <QFontMetrics>
#include <QStringList>

namespace mirelta::ui::qt {

QString ShortenPath(const QString& path, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  const QString ellipsis = QStringLiteral("/\u2026/");
  for (qsizetype first = 1; first < names.size(); ++first) {
    const QString candidate = ellipsis + names.mid(first).join(QLatin1Char('/'));
    if (metrics.horizontalAdvance(candidate) <= width) return candidate;
  }
  // Also reached by a path of a single name, for which the loop has no turn.
  return metrics.elidedText(path, Qt::ElideLeft, width);
}

}  // namespace mirelta::ui::qt
