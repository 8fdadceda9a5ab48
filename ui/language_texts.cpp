/*
 * Holds the window's captions in English and Slovak and picks a set by language code. Each set is
 * built on the first call of its function and lives until the program ends, so callers may keep
 * the reference.
 */
#include "ui/language_texts.h"

namespace mirelta {

const LanguageTexts& EnglishTexts() {
  // The strings are matched to the fields of LanguageTexts by position alone: all are QString, so
  // a swapped pair would compile and put captions on the wrong controls.
  static const LanguageTexts texts{
      QStringLiteral("Mirelta writes the 'Date Taken' EXIF metadata to JPEG photos. "
                     "It uses the file name format produced by Quobrin."),
      QStringLiteral("2. Back up all important data."),
      QStringLiteral("3. Select a directory where the photos are located. "
                     "Files in subdirectories will be overwritten, too."),
      QStringLiteral("4. Start writing"),
      QStringLiteral("5. Progress:"),
      QStringLiteral("Stop"),
  };
  return texts;
}

const LanguageTexts& SlovakTexts() {
  static const LanguageTexts texts{
      QStringLiteral("Mirelta zapisuje EXIF informáciu o dátume odfotenia snímky do JPEG fotografií. "
                     "Používa formát názvu súboru vytvorený aplikáciou Quobrin (") +
          QLatin1String(kQuobrinAddress) + QStringLiteral(")."),
      QStringLiteral("2. Zálohujte všetky dôležité dáta."),
      QStringLiteral("3. Vyberte priečinok, kde sa nachádzajú fotografie. "
                     "Prepísané budú aj súbory v podpriečinokch."),
      QStringLiteral("4. Začať zapisovanie"),
      QStringLiteral("5. Priebeh:"),
      QStringLiteral("Zastaviť"),
  };
  return texts;
}

const LanguageTexts& TextsForLanguage(int language) {
  return language == kLanguageSlovak ? SlovakTexts() : EnglishTexts();
}

}  // namespace mirelta
