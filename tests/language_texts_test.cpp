/*
 * Compares the texts of the two language tables with literals, byte for byte, and checks which
 * table a language code picks. The Slovak and the English test each take their table by reference
 * and read the same seven fields from it. The test of the codes compares addresses, not contents,
 * so it needs both functions to return the same object at each call.
 */
#include "ui/core/language_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelta {
namespace {

// The expected Slovak texts spell every letter beyond ASCII as its code
// point, so that they do not depend on how this file itself is decoded.
TEST(LanguageTextsTest, SlovakTextsHoldTheExactLetters) {
  const LanguageTexts& sk = SlovakTexts();
  // Building a std::string from a u8 literal works only where such a literal is made of char;
  // under C++20's rules it is made of char8_t and these lines would not compile.
  EXPECT_EQ(sk.lblPopis,
            std::string(u8"Mirelta zapisuje EXIF inform\u00E1ciu o d\u00E1tume odfotenia sn\u00EDmky do JPEG "
                        u8"fotografi\u00ED. Pou\u017E\u00EDva form\u00E1t n\u00E1zvu s\u00FAboru vytvoren\u00FD "
                        u8"aplik\u00E1ciou Quobrin (https://quobrin.example/)."));
  EXPECT_EQ(sk.lblVarovanie, std::string(u8"2. Z\u00E1lohujte v\u0161etky d\u00F4le\u017Eit\u00E9 d\u00E1ta."));
  EXPECT_EQ(sk.lblPriecinok,
            std::string(u8"3. Vyberte prie\u010Dinok, kde sa nach\u00E1dzaj\u00FA fotografie. "
                        u8"Prep\u00EDsan\u00E9 bud\u00FA aj s\u00FAbory v podprie\u010Dinkoch."));
  EXPECT_EQ(sk.btnStart, std::string(u8"4. Za\u010Da\u0165 zapisovanie"));
  EXPECT_EQ(sk.lblPriebeh, std::string(u8"5. Priebeh:"));
  EXPECT_EQ(sk.btnZastav, std::string(u8"Zastavi\u0165"));
  EXPECT_EQ(sk.btnNahlad, std::string(u8"N\u00E1h\u013Ead"));
}

TEST(LanguageTextsTest, EnglishTexts) {
  const LanguageTexts& en = EnglishTexts();
  EXPECT_EQ(en.lblPopis, std::string("Mirelta writes the 'Date Taken' EXIF metadata to JPEG photos. "
                                     "It uses the file name format produced by Quobrin."));
  EXPECT_EQ(en.lblVarovanie, std::string("2. Back up all important data."));
  EXPECT_EQ(en.lblPriecinok, std::string("3. Select a directory where the photos are located. "
                                         "Files in subdirectories will be overwritten, too."));
  EXPECT_EQ(en.btnStart, std::string("4. Start writing"));
  EXPECT_EQ(en.lblPriebeh, std::string("5. Progress:"));
  EXPECT_EQ(en.btnZastav, std::string("Stop"));
  EXPECT_EQ(en.btnNahlad, std::string("Preview"));
}

TEST(LanguageTextsTest, OnlyCodeOneIsSlovak) {
  EXPECT_EQ(&TextsForLanguage(kLanguageSlovak), &SlovakTexts());
  // A negative code, one just past Slovak's and the largest 32-bit int show that an unknown code
  // falls back to English and is not used as an index.
  for (const int code : {kLanguageEnglish, 2, -1, 0x7FFFFFFF}) {
    EXPECT_EQ(&TextsForLanguage(code), &EnglishTexts()) << "code " << code;
  }
}

}  // namespace
}  // namespace mirelta
