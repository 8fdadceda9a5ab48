#include "ui/language_texts.h"

namespace mirelta {

const LanguageTexts& EnglishTexts() {
  static const LanguageTexts texts;
  return texts;
}

const LanguageTexts& SlovakTexts() {
  static const LanguageTexts texts;
  return texts;
}

}  // namespace mirelta
