#include "ui/core/language_texts.h"

namespace mirelta {

const LanguageTexts& EnglishTexts() {
  static const LanguageTexts texts{
      "Mirelta writes the 'Date Taken' EXIF metadata to JPEG photos. "
      "It uses the file name format produced by Quobrin.",
      "2. Back up all important data.",
      "3. Select a directory where the photos are located. "
      "Files in subdirectories will be overwritten, too.",
      "Also names from phones, messengers and screenshots",
      "4. Start writing",
      "5. Progress:",
      "Stop",
      "Preview",
      "Undo last run",
  };
  return texts;
}

const LanguageTexts& SlovakTexts() {
  static const LanguageTexts texts{
      std::string("Mirelta zapisuje EXIF informáciu o dátume odfotenia snímky do JPEG fotografií. "
                  "Používa formát názvu súboru vytvorený aplikáciou Quobrin (") +
          kQuobrinAddress + ").",
      "2. Zálohujte všetky dôležité dáta.",
      "3. Vyberte priečinok, kde sa nachádzajú fotografie. "
      "Prepísané budú aj súbory v podpriečinkoch.",
      "Aj názvy z telefónov, komunikátorov a snímok obrazovky",
      "4. Začať zapisovanie",
      "5. Priebeh:",
      "Zastaviť",
      u8"N\u00E1h\u013Ead",
      u8"Vr\u00E1ti\u0165 posledn\u00FD beh",
  };
  return texts;
}

const LanguageTexts& TextsForLanguage(int language) {
  return language == kLanguageSlovak ? SlovakTexts() : EnglishTexts();
}

}  // namespace mirelta
