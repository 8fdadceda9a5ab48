#pragma once

#include <string>

namespace mirelta {

/// Language codes as stored in the settings file.
inline constexpr int kLanguageEnglish = 0;
inline constexpr int kLanguageSlovak = 1;

/// The captions of the window controls whose text follows the language,
/// each named after its control, in UTF-8.
struct LanguageTexts {
  std::string lblPopis;      ///< the description
  std::string lblVarovanie;  ///< step 2, the back-up warning
  std::string lblPriecinok;  ///< step 3, the directory instruction
  std::string chkNazvy;      ///< step 3, also the names of phones, messengers and screenshots
  std::string btnStart;      ///< step 4, the Start button
  std::string lblPriebeh;    ///< step 5, the label above the progress log
  std::string btnZastav;     ///< the Stop button
  std::string btnNahlad;     ///< step 4, the Preview button beside Start
  std::string btnVratit;     ///< step 4, the Undo last run button beside Start
};

/// Web page of Quobrin, the program whose file names Mirelta reads.
inline constexpr char kQuobrinAddress[] = "https://quobrin.example/";

const LanguageTexts& EnglishTexts();
const LanguageTexts& SlovakTexts();

/// The texts of a stored language code: Slovak for kLanguageSlovak, English
/// for every other value.
const LanguageTexts& TextsForLanguage(int language);

}  // namespace mirelta
