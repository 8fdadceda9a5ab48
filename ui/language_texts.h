#pragma once

#include <QString>

namespace mirelta {

/// The six captions that change with the language.
struct LanguageTexts {
  QString lblPopis;
  QString lblVarovanie;
  QString lblPriecinok;
  QString btnStart;
  QString lblPriebeh;
  QString btnZastav;
};

inline constexpr int kLanguageEnglish = 0;
inline constexpr int kLanguageSlovak = 1;

const LanguageTexts& EnglishTexts();
const LanguageTexts& SlovakTexts();

}  // namespace mirelta
