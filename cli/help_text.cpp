/*
 * Builds the whole help as one string from fixed raw literals and the system's own notes, which
 * come from ThisPlatformHelp. The notes go in where the reader needs them: the walk rules after
 * the naming rules, the separator inside the sentence on log lines, the tool lookup before the
 * exit statuses, and the stop statuses as the last rows of that table. Nothing is printed here;
 * main writes the returned string to standard output and exits.
 */
#include "help_text.h"

namespace mirelta::cli {

// The text restates what other code does, so the two have to change together. The options listed
// are those main's parser accepts, and statuses 0, 1 and 2 are its kExitSuccess, kExitFailure and
// kExitUsage. The stop statuses are 128 plus the signal's number, as main returns them: SIGINT is
// 2, which gives the 130 in the table.
std::string HelpText() {
  // Two source files define ThisPlatformHelp, one for POSIX and one for Windows, so a build must
  // link exactly one of them. The reference is to a static inside that function and stays valid
  // until the program ends.
  const PlatformHelp& notes = ThisPlatformHelp();
  // In raw literals line breaks and blanks come out as typed, and backslashes such as those in
  // '\n' or '\033' are shown, not interpreted. A literal ends at the first closing parenthesis
  // followed directly by a double quote, so the prose must not contain that pair. Each note is
  // wrapped in std::string because + does not join a literal to a string_view. The walk and lookup
  // notes end in a line break and the literal after each begins with one, which makes the blank
  // line between the paragraphs; the separator has none, as it stands inside quotes.
  return R"(Usage: mirelta-cli [--dry-run] [--jobs N] [--rewrite] [--offset OFFSET]
                   [--journal FILE] [--names LIST] [--name-pattern TEMPLATE]
                   [--date-only HH:MM:SS] [--tool-messages] DIRECTORY
       mirelta-cli --undo FILE [--jobs N] [--journal FILE] [--tool-messages]
       mirelta-cli --list-names [--offset OFFSET] [--date-only HH:MM:SS]
       mirelta-cli --help | --version

Writes the date taken into photos named by Quobrin. Walks the tree below
DIRECTORY and has exiv2 set Exif.Photo.DateTimeOriginal and
Exif.Photo.DateTimeDigitized of every photo to the moment its name gives,
keeping the file times.

A photo's name starts with an apostrophe, the date as YY-MM-DD, a blank and
the time as HH.MM.SS; any text may follow before the extension .jpg (in any
mix of capitals):
  '10-03-27 14.05.09 Beach.jpg   is stamped   2010:03:27 14:05:09
A name with a month outside 1-12, a day outside 1-31, an hour outside 0-23
or a minute or second outside 0-59 is skipped without a word. The year is
always 20YY. A photo whose date tags (and with --offset, its offset tags)
already are exactly what it would get is left alone: no copy, no write.

With --names, the names that phones, messengers and screenshot tools write
are read too (.jpg or .jpeg): IMG_20200101_120000.jpg, PXL_..., WhatsApp's
IMG-20200101-WA0001.jpg, Screenshot ... at 9.12.10 PM.jpg and more
(--list-names shows them all). A name on UTC (Pixel, Unix time) is stamped
in the local time of its moment, with both offset tags; one with
milliseconds also sets Exif.Photo.SubSecTimeOriginal and
Exif.Photo.SubSecTimeDigitized. A name that gives the date alone is not
stamped unless --date-only gives a time. Files whose name gives a date but
that are no JPEG (.png, .heic, .mp4, .mov ...) are counted, never written.

)" + std::string(notes.walk) + R"(
Options:
  -n, --dry-run   walk and print each photo with its date stamp; run no tool
  -j, --jobs N    run exiv2 on up to N photos at once (default and 0: one per
                  processor, at most 16); the log reads the same for every N
      --rewrite   have exiv2 write photos that are already dated too
      --offset OFFSET
                  also set Exif.Photo.OffsetTimeOriginal and
                  Exif.Photo.OffsetTimeDigitized: +HH:MM or -HH:MM (from
                  -12:00 to +14:00), or local: the offset of the system's
                  time zone at each photo's own moment, summer time included
      --journal FILE
                  append to FILE, before exiv2 writes a photo, one record
                  of it: its full path, its date, offset and sub-second
                  tags before and after, and the file's identity (CSV, RFC
                  4180; a new FILE gets a header line)
      --names LIST
                  the name schemes to read: quobrin (the default), all, or
                  a list of them such as pixel,android
      --name-pattern TEMPLATE
                  also read names of TEMPLATE, before the schemes (may be
                  given more than once): %Y %m %d %H %M %S, %y as 20YY, %f
                  milliseconds, %I with %p a 12-hour clock, * any text, ?
                  one character, other characters for themselves (letters
                  regardless of case); matched against the name without its
                  extension, on the local clock
      --date-only HH:MM:SS
                  stamp names that give the date alone (WhatsApp) at that
                  time plus their counter in seconds (WA0123: +123 s)
      --list-names
                  print each name scheme with its templates, one example
                  name and the stamp it gives, and exit
      --undo FILE put each photo of the journal FILE back as its record
                  says it was, newest record first; a photo whose tags have
                  changed since, or another file put at its path, is left
                  as it is
      --tool-messages
                  show every message of exiv2 on standard error, each line
                  after the photo's path and ": " (by default none is: a
                  failed photo's line carries exiv2's reason)
  -h, --help      print this help and exit
  -V, --version   print the version and exit

Standard output carries the progress log, one line each: the directory,
ending in ')" + std::string(notes.separator) + R"(', before its first photo; then for each photo a tab and its name,
and where exiv2 failed, a tab, " - Error #", exiv2's exit code and, where
exiv2 said why, ": " and the first line in which it says so
(" - Error #1: Exiv2 exception in modify action for file ..."); a photo
already dated gets the line of a stamped one. With --dry-run a photo's line
is a tab, its name, a tab and its date stamp (and milliseconds, and offset),
and for a photo already dated, a tab and "already dated"; a date-only name
ends in a tab and "date only", a file that is no JPEG in a tab and
"not written: not a JPEG". A
directory that cannot be entered or listed gets its path, a tab,
" - Cannot enter: " or " - Cannot list: " and the system's reason; the walk
goes on past it. A photo is never written in place: exiv2 writes a
private copy of it in a folder of the run's own beside it, the copy is
checked against the photo and then takes its place by one rename; where
exiv2 failed or damaged the copy, the photo stays as it was and its line
says " - Error #N" (" - Error #N: REASON") or " - not stamped, as " and
the fault. Names are shown as 'ls -b' shows them in a UTF-8 locale:
control characters, bytes that are not UTF-8 and backslashes escaped ('\n',
'\t', '\033', '\302\233', '\351', '\\'), so that each photo is one line,
its reason too. A closing summary goes to standard error, and with
--tool-messages exiv2's own messages (escaped alike); the messages of the
library with which mirelta-cli reads the photos never do. When standard
error is a terminal and standard output is not, a status line there shows
the photos stamped, already dated and failed so far, the rate and the
directory walked.

)" + std::string(notes.tool_lookup) + R"(
Exit status:
  0    every photo was stamped or already dated (also when there was none)
  1    at least one photo was not stamped (exiv2 failed, the check found a
       fault, or it was left alone), a directory could not be entered
       or listed, --undo left a photo as it is, or the log could not be
       written (the walk then ends after the photo being written)
  2    wrong usage, DIRECTORY cannot be entered, or the journal cannot be
       read or written
)" + std::string(notes.stop_statuses);
}

}  // namespace mirelta::cli
