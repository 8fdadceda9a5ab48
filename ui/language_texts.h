#pragma once

#include <QString>

namespace mirelta {

/// Language codes as stored in the settings file.
inline constexpr int kLanguageEnglish = 0;
inline constexpr int kLanguageSlovak = 1;

/// The captions of the six window controls whose text follows the language,
/// each named after its control.
struct LanguageTexts {
  QString lblPopis;      ///< the description
  QString lblVarovanie;  ///< step 2, the back-up warning
  QString lblPriecinok;  ///< step 3, the directory instruction
  QString btnStart;      ///< step 4, the Start button
  QString lblPriebeh;    ///< step 5, the label above the progress log
  QString btnZastav;     ///< the Stop button
};

/// Web page of Quobrin, the program whose file names Mirelta reads.
inline constexpr char kQuobrinAddress[] = "https://quobrin.example/";

const LanguageTexts& EnglishTexts();
const LanguageTexts& SlovakTexts();

/// The texts of a stored language code: Slovak for kLanguageSlovak, English
/// for every other value.
const LanguageTexts& TextsForLanguage(int language);

}  // namespace mirelta
