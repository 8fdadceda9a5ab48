/*
 * Turns the counters of a run or a preview into the English or Slovak lines shown to the user. The
 * summary functions pick a sentence from how the walk ended and, for a run, from whether it met
 * any photo; private helpers then build the list of figures inside that sentence. Text from the
 * helpers is joined as it stands, so each optional piece brings its own leading comma and the
 * caller adds the closing punctuation. Nothing is kept between calls. Any language code other than
 * kLanguageSlovak gives English.
 */
#include "ui/core/run_texts.h"

#include "ui/core/language_texts.h"

namespace mirelta::ui {
namespace {

std::string Number(std::uint64_t count) { return std::to_string(count); }

// Zero takes the plural, as in "0 photos". The result is one of the two pointers passed in, not a
// copy.
const char* EnglishForm(std::uint64_t count, const char* one, const char* many) { return count == 1 ? one : many; }

/// The files whose names give a date that no run writes, so that none goes
/// unnoticed: ", 2 date only, not stamped, 1 not written (not JPEG)"; a
/// preview leaves out "not stamped".
std::string EnglishPassedOver(const RunFigures& f, bool preview) {
  // Stays empty when both counts are zero, so callers append it without a check.
  std::string text;
  if (f.date_only > 0) text += ", " + Number(f.date_only) + " date only" + (preview ? "" : ", not stamped");
  if (f.not_written > 0) text += ", " + Number(f.not_written) + " not written (not JPEG)";
  return text;
}

/// The same in Slovak, worded so that no noun follows a number.
std::string SlovakPassedOver(const RunFigures& f, bool preview) {
  std::string text;
  // The label stands before its number here, so the wording holds for any count without
  // SlovakForm.
  if (f.date_only > 0) {
    text += std::string(preview ? u8", len d\u00E1tum bez \u010Dasu: "
                                : u8", len d\u00E1tum bez \u010Dasu, bez z\u00E1pisu: ") +
            Number(f.date_only);
  }
  if (f.not_written > 0) text += u8", bez z\u00E1pisu (nie JPEG): " + Number(f.not_written);
  return text;
}

/// "3 photos stamped, 1 already dated, 0 failed, 1 directory skipped, in
/// 2 directories", as the terminal program has it.
std::string EnglishFigures(const RunFigures& f) {
  // Stamped, already dated and failed appear even at zero; the later figures, except the
  // directories, appear only when they are above zero.
  std::string text = Number(f.stamped) + " " + EnglishForm(f.stamped, "photo", "photos") + " stamped, " +
                     Number(f.already_dated) + " already dated, " + Number(f.failed) + " failed" +
                     EnglishPassedOver(f, false);
  if (f.skipped > 0) {
    text += ", " + Number(f.skipped) + " " + EnglishForm(f.skipped, "directory", "directories") + " skipped";
  }
  return text + ", in " + Number(f.directories) + " " + EnglishForm(f.directories, "directory", "directories");
}

/// The same figures in Slovak; each noun follows its number.
std::string SlovakFigures(const RunFigures& f) {
  std::string text = Number(f.stamped) + " " +
                     SlovakForm(f.stamped, "fotografia", "fotografie", u8"fotografi\u00ED") +
                     u8" s nov\u00FDm d\u00E1tumom, " + Number(f.already_dated) + u8" u\u017E s d\u00E1tumom, " +
                     Number(f.failed) + " " + SlovakForm(f.failed, "chyba", "chyby", u8"ch\u00FDb") +
                     SlovakPassedOver(f, false);
  if (f.skipped > 0) {
    text += ", " + Number(f.skipped) + " " +
            SlovakForm(f.skipped, u8"prie\u010Dinok presko\u010Den\u00FD", u8"prie\u010Dinky presko\u010Den\u00E9",
                       u8"prie\u010Dinkov presko\u010Den\u00FDch");
  }
  // After "v" the noun stands in the locative, whose plural is the same for every count above one,
  // so few and many are equal: "v 1 priečinku", "v 3 priečinkoch", "v 5 priečinkoch".
  return text + ", v " + Number(f.directories) + " " +
         SlovakForm(f.directories, u8"prie\u010Dinku", u8"prie\u010Dinkoch", u8"prie\u010Dinkoch");
}

}  // namespace

const char* SlovakForm(std::uint64_t count, const char* one, const char* few, const char* many) {
  if (count == 1) return one;
  // The whole number decides, not its last digit: 3 gives few, while 0, 5 and 22 give many.
  return count >= 2 && count <= 4 ? few : many;
}

std::string RunSummaryLine(const RunFigures& figures, RunEnd end, int language) {
  const bool slovak = language == kLanguageSlovak;
  // Tested before the photo count: a run stopped before its first photo has zero figures too, but
  // its tree was not walked to the end, so it must not claim that there was no photo to stamp.
  if (end == RunEnd::kStopped) {
    return slovak ? u8"Zastaven\u00E9: " + SlovakFigures(figures) +
                        u8"; fotografie, na ktor\u00E9 nepri\u0161iel rad, zostali bez zmeny."
                  : "Stopped: " + EnglishFigures(figures) + "; the photos not reached were left as they were.";
  }
  // Photos() adds stamped, already dated and failed only. A single failed photo therefore still
  // gives the "Finished" line, while a tree with nothing but date-only names comes here.
  if (figures.Photos() == 0) {
    // Files whose dates no run writes are named by their figures; the
    // sentence about Quobrin's names holds only where there are none.
    const bool passed_over = figures.date_only > 0 || figures.not_written > 0;
    std::string text = slovak ? u8"\u017Diadna fotografia na zap\u00EDsanie" : "No photo to stamp";
    if (!passed_over) {
      text += slovak ? u8": v tomto prie\u010Dinku ani pod n\u00EDm nem\u00E1 \u017Eiadny s\u00FAbor n\u00E1zov, "
                       u8"ak\u00FD d\u00E1va Quobrin"
                     : ": no file in this directory or below it has a name as Quobrin gives them";
    }
    // The figures explain why nothing was stamped. With date_only 2 and all else zero the line
    // reads "No photo to stamp (0 photos stamped, 0 already dated, 0 failed, 2 date only, not
    // stamped, in 0 directories)." With only skipped above zero, both the sentence about names and
    // the figures appear.
    if (figures.skipped > 0 || passed_over) {
      text += " (" + (slovak ? SlovakFigures(figures) : EnglishFigures(figures)) + ")";
    }
    return text + ".";
  }
  return slovak ? "Hotovo: " + SlovakFigures(figures) + "." : "Finished: " + EnglishFigures(figures) + ".";
}

// The failed count is not shown, and zero photos get no sentence of their own: the line then
// starts "Preview: 0 photos to stamp, 0 already dated".
std::string PreviewSummaryLine(const RunFigures& f, RunEnd end, int language) {
  const bool stopped = end == RunEnd::kStopped;
  std::string text;
  if (language == kLanguageSlovak) {
    text = std::string(stopped ? u8"N\u00E1h\u013Ead zastaven\u00FD: " : u8"N\u00E1h\u013Ead: ") + Number(f.stamped) +
           " " + SlovakForm(f.stamped, "fotografia", "fotografie", u8"fotografi\u00ED") +
           u8" na zap\u00EDsanie, " + Number(f.already_dated) + u8" u\u017E s d\u00E1tumom" + SlovakPassedOver(f, true);
    if (f.skipped > 0) {
      text += ", " + Number(f.skipped) + " " +
              SlovakForm(f.skipped, u8"prie\u010Dinok presko\u010Den\u00FD", u8"prie\u010Dinky presko\u010Den\u00E9",
                         u8"prie\u010Dinkov presko\u010Den\u00FDch");
    }
    return text + ", v " + Number(f.directories) + " " +
           SlovakForm(f.directories, u8"prie\u010Dinku", u8"prie\u010Dinkoch", u8"prie\u010Dinkoch") +
           u8" (nezap\u00EDsalo sa ni\u010D).";
  }
  text = std::string(stopped ? "Preview stopped: " : "Preview: ") + Number(f.stamped) + " " +
         EnglishForm(f.stamped, "photo", "photos") + " to stamp, " + Number(f.already_dated) + " already dated" +
         EnglishPassedOver(f, true);
  if (f.skipped > 0) {
    text += ", " + Number(f.skipped) + " " + EnglishForm(f.skipped, "directory", "directories") + " skipped";
  }
  return text + ", in " + Number(f.directories) + " " + EnglishForm(f.directories, "directory", "directories") +
         " (nothing written).";
}

std::string PreviewStatusLine(const RunFigures& figures, const std::string& directory, int language) {
  // Labels come before the numbers, so neither language needs a plural form while the figures
  // change.
  std::string text = language == kLanguageSlovak
                         ? u8"Na zap\u00EDsanie: " + Number(figures.stamped) + u8", u\u017E s d\u00E1tumom: " +
                               Number(figures.already_dated)
                         : "To stamp: " + Number(figures.stamped) + ", already dated: " + Number(figures.already_dated);
  // An empty directory drops the dash as well, so the line never ends in a bare separator.
  if (!directory.empty()) text += u8"  \u2014  " + directory;
  return text;
}

std::string CloseDuringRunQuestion(int language) {
  // A single yes agrees to both stopping the run and closing the window, and the text promises
  // that photos already being written are finished first.
  return language == kLanguageSlovak
             ? u8"Zapisovanie e\u0161te prebieha. Zastavi\u0165 ho po fotografi\u00E1ch, ktor\u00E9 sa pr\u00E1ve "
               u8"zapisuj\u00FA, a zatvori\u0165 okno?"
             : "A run is under way. Stop it after the photos being written now, and close the window?";
}

std::string CountingText(int language) {
  // The English text needs the u8 prefix too, because its ellipsis is one non-ASCII character.
  return language == kLanguageSlovak ? u8"Po\u010D\u00EDtam fotografie\u2026" : u8"Counting the photos\u2026";
}

std::string RunStatusLine(const RunFigures& figures, const std::string& directory, int language) {
  // Unlike the preview's status line, this one also shows the failures, even at zero.
  std::string text = language == kLanguageSlovak
                         ? u8"Zap\u00EDsan\u00E9: " + Number(figures.stamped) + u8", u\u017E s d\u00E1tumom: " +
                               Number(figures.already_dated) + ", chyby: " + Number(figures.failed)
                         : "Stamped: " + Number(figures.stamped) + ", already dated: " +
                               Number(figures.already_dated) + ", failed: " + Number(figures.failed);
  if (!directory.empty()) text += u8"  \u2014  " + directory;
  return text;
}

}  // namespace mirelta::ui
