/*
 * Holds the window's texts in English and Slovak and picks from them by language code or by
 * control. Each set is built on its first use and lives until the program ends, so references to
 * it stay valid. LanguageCaption maps a control to its caption in a set, and AccessibleTextOf
 * builds on it for controls that a label names.
 */
#include "ui/core/language_texts.h"

namespace mirelta {

const LanguageTexts& EnglishTexts() {
  // Filled by position, in the order of LanguageTexts. All members are strings, so a swapped pair
  // still compiles and shows the wrong text: the sixth, "5. Progress:", is lblPriebeh, and the
  // eighth, "Preview", is btnNahlad.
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
      "Drive or place",
      "Choosing one opens it in the list of folders.",
      "A click chooses a folder, whose photos Start stamps with those of every folder in it; "
      "a double click or Enter also opens it.",
      "Photos done",
      "Run status",
      "Yes",
      "No",
  };
  return texts;
}

const LanguageTexts& SlovakTexts() {
  // The first text starts as a std::string because literals and kQuobrinAddress are char arrays,
  // which + cannot join.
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
      "Disk alebo miesto",
      "Vybraté miesto sa otvorí v zozname priečinkov.",
      "Kliknutím vyberiete priečinok, v ktorom Štart zapíše dátumy do fotografií aj vo všetkých jeho "
      "podpriečinkoch; dvojklik alebo Enter ho aj otvorí.",
      "Spracované fotografie",
      "Stav behu",
      u8"\u00C1no",
      "Nie",
  };
  return texts;
}

const LanguageTexts& TextsForLanguage(int language) {
  return language == kLanguageSlovak ? SlovakTexts() : EnglishTexts();
}

// The result points into `texts` and lives no longer than it. TfrmHlavny::ApplyLanguage sets these
// same captions one by one, so a new one belongs in both places.
const std::string* LanguageCaption(ui::ControlId control, const LanguageTexts& texts) {
  using ui::ControlId;
  switch (control) {
    case ControlId::lblPopis:
      return &texts.lblPopis;
    case ControlId::lblVarovanie:
      return &texts.lblVarovanie;
    case ControlId::lblPriecinok:
      return &texts.lblPriecinok;
    case ControlId::chkNazvy:
      return &texts.chkNazvy;
    case ControlId::btnStart:
      return &texts.btnStart;
    case ControlId::btnNahlad:
      return &texts.btnNahlad;
    case ControlId::btnVratit:
      return &texts.btnVratit;
    case ControlId::lblPriebeh:
      return &texts.lblPriebeh;
    case ControlId::btnZastav:
      return &texts.btnZastav;
    default:
      return nullptr;
  }
}

AccessibleText AccessibleTextOf(ui::ControlId control, const LanguageTexts& texts) {
  using ui::ControlId;
  const ui::ControlNaming& naming = ui::RowOf(control).naming;
  switch (naming.source) {
    case ui::NameSource::kCaption:
      return {};
    case ui::NameSource::kLabel: {
      const std::string* const caption = LanguageCaption(naming.label, texts);
      // A label whose caption does not follow the language gives its fixed one from the control
      // table.
      const std::string name = caption != nullptr ? *caption : ui::RowOf(naming.label).caption;
      return {name, control == ControlId::dlbPriecinok ? texts.dlbPriecinokDescription : std::string()};
    }
    case ui::NameSource::kOwn:
      // Leaves the outer switch for the one below, which picks the names by control.
      break;
  }
  switch (control) {
    case ControlId::dcbDisk:
      return {texts.dcbDiskName, texts.dcbDiskDescription};
    case ControlId::pbPriebeh:
      return {texts.pbPriebehName, {}};
    case ControlId::lblStav:
      return {texts.lblStavName, {}};
    // A kOwn control without a case above ends up with an empty name, which ApplyLanguage passes
    // on to the window.
    default:
      return {};
  }
}

}  // namespace mirelta
