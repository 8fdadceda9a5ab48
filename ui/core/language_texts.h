#pragma once

#include <string>

#include "ui/core/control_table.h"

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

  /// What a screen reader speaks for the controls with names of their own,
  /// and the descriptions that tell more where it helps.
  std::string dcbDiskName;              ///< the drive box
  std::string dcbDiskDescription;
  std::string dlbPriecinokDescription;  ///< the directory list, which its step's label names
  std::string pbPriebehName;            ///< the progress bar
  std::string lblStavName;              ///< the status line under it

  /// The buttons of a question box (WindowControls::AskYesNo).
  std::string questionYes;
  std::string questionNo;
};

/// What a screen reader speaks for a control: its name, and a description
/// that tells more (empty for none).
struct AccessibleText {
  std::string name;
  std::string description;
};

/// Web page of Quobrin, the program whose file names Mirelta reads.
inline constexpr char kQuobrinAddress[] = "https://quobrin.example/";

const LanguageTexts& EnglishTexts();
const LanguageTexts& SlovakTexts();

/// The texts of a stored language code: Slovak for kLanguageSlovak, English
/// for every other value.
const LanguageTexts& TextsForLanguage(int language);

/// The caption that `control` shows in the language of `texts`; null for a
/// control whose caption does not follow the language.
const std::string* LanguageCaption(ui::ControlId control, const LanguageTexts& texts);

/// What a screen reader speaks for `control` in the language of `texts`,
/// where its name is not its own caption (the control table's NameSource):
/// the caption of its step's label, or its name of its own. Empty for a
/// control named by its caption.
AccessibleText AccessibleTextOf(ui::ControlId control, const LanguageTexts& texts);

}  // namespace mirelta
