#pragma once

#include <QString>
#include <ostream>

/// Lets failures show text instead of UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
