/*
 * Holds the log's texts in English and Slovak and puts values into them. Each language is one
 * LogMessages, filled in on the first call of its accessor and handed out by reference from then
 * on. A caller passes a field and its values to Filled, which replaces each {} from left to right;
 * the result may itself be a value for another text, as when ReadJournal puts a fault into
 * journal_line. Both languages therefore need the same number of {} in a field, with the values in
 * the same order. ForEachLogMessage walks the fields with their names, so that one language can be
 * set against the other.
 */
#include "engine/log/log_messages.h"

namespace mirelta {
namespace {

// The fields are views of string literals, which last as long as the program, so returning the
// struct by value leaves nothing dangling. A new field needs a line here and in SlovakTexts: one
// left out would stay an empty view, and the size check further down counts fields without seeing
// what they hold.
LogMessages EnglishTexts() {
  LogMessages m;
  m.cannot_enter = "Cannot enter";
  m.cannot_list = "Cannot list";
  m.already_walked = "Already walked: {}";
  m.entered_already = "it is entered already";
  // The value is a clause that completes the sentence, which is why such reasons start in lower
  // case and end without a full stop: "it was changed by another program meanwhile" gives "not
  // stamped, as it was changed by another program meanwhile".
  m.not_stamped_as = "not stamped, as {}";
  m.no_copy_made = "no copy could be made: {}";
  // The value is a number of names. The compiler joins adjacent literals with nothing between
  // them, so the space that ends the first one is what separates "under" from "one name".
  m.more_than_one_name =
      "it has {} names (hard links), of which the stamped photo would keep this one alone: stamp it under "
      "one name";
  m.changed_meanwhile = "it was changed by another program meanwhile";
  m.copy_not_placed = "its stamped copy could not take its place: {}";
  m.journal_record_not_written = "its journal record could not be written: {}";
  m.tags_unreadable_for_journal = "its tags cannot be read for the journal";
  m.read_only_photo = "it is read-only: make it writable to stamp it";
  m.owned_by_another_user =
      "it belongs to another user, and the stamped photo would be this user's: its owner (or root) can stamp it";
  m.file_system_cannot_rewrite =
      "its file system (FAT through fusefat) cannot rewrite a file: mount it with the kernel's vfat";
  m.date_only_name = "its name gives the date only";
  m.no_offset_at = "the system cannot tell its time zone's offset at {}";
  // The words "UTC" follow the value directly, so the time passed here has to be in UTC, without a
  // zone of its own.
  m.no_offset_at_utc = "the system cannot tell its time zone's offset at {} UTC";
  m.photo_unreadable = "the photo cannot be read: {}";
  m.copy_unreadable = "its stamped copy cannot be read: {}";
  m.owner_not_kept = "its group could not be kept: {}";
  m.mode_not_kept = "its permissions could not be kept: {}";
  m.times_not_kept = "its file times could not be kept: {}";
  m.attributes_not_read = "its extended attributes cannot be read: {}";
  // Takes two values, the attribute's name and then the reason. Filled goes by position alone, so
  // swapped values would give a wrong sentence and no error.
  m.attribute_not_kept = "its extended attribute {} could not be kept: {}";
  // Says that the photo was stamped, so it cannot serve as a reason inside not_stamped_as; it
  // stands as a message of its own, with the cause at its end.
  m.placed_not_flushed =
      "stamped, but its folder could not be flushed to disk, so that a power cut may still bring back the "
      "photo as it was: {}";
  // This text and the next three say first that the photo stays as it is and then why, so they are
  // complete without another text around them.
  m.not_the_journal_file = "left as it is: it is not the file that the journal was written for";
  m.tags_unreadable = "left as it is, as its tags cannot be read";
  m.tags_changed_since_journal = "left as it is: its tags changed after the journal was written";
  m.outside_run_folder = "left as it is: it lies outside the folder that the journal's run walked, {}";
  m.not_ours_link = "it is a symbolic link";
  m.not_ours_not_regular = "it is not a regular file";
  m.not_ours_other_user = "it belongs to another user";
  m.dry_no_offset = "the system cannot tell its time zone's offset at this moment";
  m.dry_cannot_stamp = "cannot be stamped: {}";
  m.dry_already_dated = "already dated";
  m.dry_date_only = "date only";
  m.dry_not_a_jpeg = "not written: not a JPEG";
  m.tool_not_found = "{} was not found: looked for {}";
  // The space at the start belongs to the text: this is a tail to be joined directly to a sentence
  // such as tool_not_found, giving "looked for X and in the directories of PATH". The Slovak text
  // starts with a space for the same reason.
  m.tool_not_on_path = " and in the directories of PATH";
  // In this text and the six after it the value opens the sentence, so the tag's name appears just
  // as it is passed.
  m.tag_not_removed = "{} was not removed";
  m.tag_missing = "{} is missing";
  m.tag_not_stamp = "{} is not the stamp";
  m.tag_not_milliseconds = "{} is not the milliseconds";
  m.tag_not_offset = "{} is not the offset";
  m.tag_lost = "{} was lost";
  m.tag_changed = "{} changed";
  m.xmp_packet_changed = "the XMP packet changed";
  m.comment_changed = "the JPEG comment changed";
  m.icc_profile_changed = "the ICC profile changed";
  m.original_not_jpeg = "the original photo is not a JPEG";
  m.original_cut_short = "the original photo is cut short";
  m.photo_not_jpeg = "the photo is not a JPEG";
  m.photo_cut_short = "the photo is cut short";
  m.image_data_changed = "the image data changed";
  m.original_unreadable = "the original photo cannot be read: {}";
  m.original_exif_unreadable = "the original photo's Exif data cannot be read";
  m.not_regular_fifo = "it is a FIFO, not a regular file";
  m.not_regular_character_device = "it is a character device, not a regular file";
  m.not_regular_block_device = "it is a block device, not a regular file";
  m.not_regular_directory = "it is a directory, not a regular file";
  m.not_regular_socket = "it is a socket, not a regular file";
  m.not_regular_symbolic_link = "it is a symbolic link, not a regular file";
  m.not_regular_device = "it is a device, not a regular file";
  m.not_regular_other = "it is no regular file, not a regular file";
  m.link_of_other_user = "it is a link of another user, which is not followed";
  m.replaced_by_other_file = "it was replaced by another file meanwhile";
  m.replaced_meanwhile = "it was replaced meanwhile";
  m.journal_line = "line {}: {}";
  m.journal_not_csv = "not CSV as a journal writes it";
  // The value is the header that was expected, passed without its CR LF so that the message stays
  // on one line.
  m.journal_not_header = "not the header of a journal ({})";
  // The number counts the values before and after together: four tag columns make 8. ReadJournal
  // uses this text for the older format and the next one for records that end with an identity.
  m.journal_record_fields = "a record holds a quoted photo path and {} tag values";
  m.journal_record_fields_identity = "a record holds a quoted photo path and {} tag values, then the file's identity";
  // Has no {}, so ReadJournal passes it unfilled as the second value of journal_line; the same
  // holds for journal_file_identity and journal_not_csv.
  m.journal_tag_value = "a tag value is quoted, or empty where the tag was absent";
  m.journal_file_identity = "a file identity is three numbers joined by colons, quoted";
  m.journals_cannot_enter = "cannot enter {}";
  m.journal_gone = "its journal is no longer there to undo ({})";
  m.journal_unreadable = "its journal cannot be read";
  m.journal_damaged = "its journal is damaged: {}";
  m.journals_no_home = "there is no home directory to keep them in";
  m.journals_no_local_app_data = "LOCALAPPDATA is not set";
  // The directory comes first and the reason second, as in journals_cannot_look.
  m.journals_cannot_make = "cannot make the directory {}: {}";
  m.journals_cannot_look = "cannot look at {}: {}";
  m.journals_symbolic_link = "{} is a symbolic link";
  m.journals_link = "{} is a link";
  m.journals_not_directory = "{} is not a directory";
  m.journals_other_user = "{} belongs to another user";
  m.journals_open_to_others = "others may write into {}";
  m.journal_open_to_others = "others may write it";
  return m;
}

// The same fields in the same order as EnglishTexts, which makes the two easy to compare. The
// letters outside ASCII take several bytes each in UTF-8, and which bytes end up in the literals
// depends on the character sets that the compiler is told to use. Word order may differ from the
// English, but the {} of a text must keep their sequence, because callers pass the same values for
// either language.
LogMessages SlovakTexts() {
  LogMessages m;
  m.cannot_enter = "Nedá sa otvoriť";
  m.cannot_list = "Obsah sa nedá prečítať";
  m.already_walked = "Už prejdený ako {}";
  m.entered_already = "už je otvorený";
  m.not_stamped_as = "dátum nezapísaný, lebo {}";
  // Starts with the reflexive "sa", which cannot open a Slovak sentence. The text fits after a
  // conjunction, as in "dátum nezapísaný, lebo sa nepodarilo vytvoriť kópiu", and needs such words
  // before it wherever it is used.
  m.no_copy_made = "sa nepodarilo vytvoriť kópiu: {}";
  m.more_than_one_name =
      "má {} názvy (pevné odkazy), z ktorých by fotografia so zapísaným dátumom ponechala len tento: "
      "zapíšte dátum pod jedným názvom";
  // The pronoun "ju" is feminine and stands for "fotografia". Texts with "ju", "jej" or
  // "ponechaná" fit a photo as their subject, and would be wrong grammar for a masculine noun such
  // as "súbor".
  m.changed_meanwhile = "ju medzitým zmenil iný program";
  m.copy_not_placed = "jej kópia so zapísaným dátumom nemohla zaujať jej miesto: {}";
  m.journal_record_not_written = "záznam fotografie sa nepodarilo zapísať do žurnálu: {}";
  m.tags_unreadable_for_journal = "značky fotografie sa nedajú prečítať pre žurnál";
  m.read_only_photo = "je len na čítanie: povoľte do nej zápis, aby sa dal zapísať dátum";
  m.owned_by_another_user =
      "fotografia patrí inému používateľovi a po zápise by patrila tomuto: dátum môže zapísať jej vlastník "
      "(alebo root)";
  m.file_system_cannot_rewrite = "jej súborový systém (FAT cez fusefat) nevie prepísať súbor: pripojte ho ovládačom "
                                 "vfat jadra";
  m.date_only_name = "názov fotografie udáva iba dátum";
  m.no_offset_at = "systém nevie určiť posun časového pásma v čase {}";
  m.no_offset_at_utc = "systém nevie určiť posun časového pásma v čase {} UTC";
  m.photo_unreadable = "fotografia sa nedá prečítať: {}";
  m.copy_unreadable = "jej kópia so zapísaným dátumom sa nedá prečítať: {}";
  m.owner_not_kept = "sa nepodarilo zachovať jej skupinu: {}";
  m.mode_not_kept = "sa nepodarilo zachovať jej práva: {}";
  m.times_not_kept = "sa nepodarilo zachovať jej časy súboru: {}";
  m.attributes_not_read = "sa nedajú prečítať jej rozšírené atribúty: {}";
  m.attribute_not_kept = "sa nepodarilo zachovať jej rozšírený atribút {}: {}";
  m.placed_not_flushed =
      "dátum zapísaný, ale jej priečinok sa nepodarilo uložiť na disk, takže výpadok prúdu ešte môže vrátiť "
      "pôvodnú fotografiu: {}";
  m.not_the_journal_file = "ponechaná bez zmeny: nie je to súbor, pre ktorý bol zapísaný žurnál";
  m.tags_unreadable = "ponechaná bez zmeny, lebo jej značky sa nedajú prečítať";
  m.tags_changed_since_journal = "ponechaná bez zmeny: jej značky sa po zápise žurnálu zmenili";
  m.outside_run_folder = "ponechaná bez zmeny: leží mimo priečinka, ktorý prešiel beh žurnálu, {}";
  m.not_ours_link = "je to symbolický odkaz";
  m.not_ours_not_regular = "nie je to obyčajný súbor";
  m.not_ours_other_user = "patrí inému používateľovi";
  m.dry_no_offset = "systém nevie určiť posun časového pásma v tomto okamihu";
  m.dry_cannot_stamp = "dátum sa nedá zapísať: {}";
  m.dry_already_dated = "už má dátum";
  m.dry_date_only = "iba dátum";
  m.dry_not_a_jpeg = "nezapisuje sa: nie je to JPEG";
  m.tool_not_found = "nástroj {} sa nenašiel: hľadal sa ako {}";
  m.tool_not_on_path = " a v priečinkoch z premennej PATH";
  // The noun "značka" stands before the value so that the feminine forms after it, such as
  // "odstránená" and "zmenila", agree with it whatever tag name is put in.
  m.tag_not_removed = "značka {} nebola odstránená";
  m.tag_missing = "značka {} chýba";
  m.tag_not_stamp = "značka {} nemá zapisovaný dátum";
  m.tag_not_milliseconds = "značka {} nemá zapisované milisekundy";
  m.tag_not_offset = "značka {} nemá zapisovaný posun času";
  m.tag_lost = "značka {} sa stratila";
  m.tag_changed = "značka {} sa zmenila";
  m.xmp_packet_changed = "zmenil sa paket XMP";
  m.comment_changed = "zmenil sa komentár JPEG";
  m.icc_profile_changed = "zmenil sa profil ICC";
  m.original_not_jpeg = "pôvodná fotografia nie je JPEG";
  m.original_cut_short = "pôvodná fotografia je neúplná";
  m.photo_not_jpeg = "fotografia nie je JPEG";
  m.photo_cut_short = "fotografia je neúplná";
  m.image_data_changed = "zmenili sa obrazové dáta";
  m.original_unreadable = "pôvodná fotografia sa nedá prečítať: {}";
  m.original_exif_unreadable = "údaje Exif pôvodnej fotografie sa nedajú prečítať";
  m.not_regular_fifo = "je to FIFO, nie bežný súbor";
  m.not_regular_character_device = "je to znakové zariadenie, nie bežný súbor";
  m.not_regular_block_device = "je to blokové zariadenie, nie bežný súbor";
  m.not_regular_directory = "je to priečinok, nie bežný súbor";
  m.not_regular_socket = "je to soket, nie bežný súbor";
  m.not_regular_symbolic_link = "je to symbolický odkaz, nie bežný súbor";
  m.not_regular_device = "je to zariadenie, nie bežný súbor";
  m.not_regular_other = "nie je to bežný súbor";
  m.link_of_other_user = "je to odkaz iného používateľa, ktorý sa nesleduje";
  // Here and in the next text the forms are masculine, to fit "súbor" and not "fotografia".
  m.replaced_by_other_file = "medzitým ho nahradil iný súbor";
  m.replaced_meanwhile = "medzitým bol nahradený";
  m.journal_line = "riadok {}: {}";
  m.journal_not_csv = "nie je to CSV, ako ho zapisuje žurnál";
  m.journal_not_header = "nie je to hlavička žurnálu ({})";
  // The number stands in brackets after "počet", as a Slovak noun changes its ending with the
  // number before it; this way the sentence is right for 8 as for any other count.
  m.journal_record_fields = "záznam obsahuje cestu k fotografii v úvodzovkách a hodnoty značiek (počet: {})";
  m.journal_record_fields_identity =
      "záznam obsahuje cestu k fotografii v úvodzovkách, hodnoty značiek (počet: {}) a potom identitu "
      "súboru";
  m.journal_tag_value = "hodnota značky je v úvodzovkách, alebo prázdna tam, kde značka chýbala";
  m.journal_file_identity = "identita súboru sú tri čísla spojené dvojbodkami, v úvodzovkách";
  m.journals_cannot_enter = "nedá sa otvoriť {}";
  m.journal_gone = "jeho žurnál už nie je k dispozícii na vrátenie ({})";
  m.journal_unreadable = "jeho žurnál sa nedá prečítať";
  m.journal_damaged = "jeho žurnál je poškodený: {}";
  m.journals_no_home = "niet domovského priečinka, kde by sa dali uchovať";
  m.journals_no_local_app_data = "LOCALAPPDATA nie je nastavená";
  m.journals_cannot_make = "nedá sa vytvoriť priečinok {}: {}";
  m.journals_cannot_look = "nedá sa preskúmať {}: {}";
  m.journals_symbolic_link = "{} je symbolický odkaz";
  m.journals_link = "{} je odkaz";
  m.journals_not_directory = "{} nie je priečinok";
  m.journals_other_user = "{} patrí inému používateľovi";
  m.journals_open_to_others = "do {} môžu zapisovať aj iní";
  // "Doň" refers back to a masculine noun such as "žurnál", so the text needs one before it.
  m.journal_open_to_others = "môžu doň zapisovať aj iní";
  return m;
}

}  // namespace

// Every field is a text: a new one that ForEachLogMessage does not list
// changes the size.
static_assert(sizeof(LogMessages) == 88 * sizeof(std::string_view), "ForEachLogMessage lists every text");

const LogMessages& EnglishLogMessages() {
  // A local static is built once, on the first call, even when several threads call at the same
  // time, and it does not depend on the order in which other files' globals are set up. The
  // reference stays valid to the end of the program, which matters to ReadJournal: it has this
  // object as its default argument, and its RecordReader keeps a reference.
  static const LogMessages texts = EnglishTexts();
  return texts;
}

const LogMessages& SlovakLogMessages() {
  // Separate from the English static, so each language is built only when first asked for, and
  // both can be in use side by side.
  static const LogMessages texts = SlovakTexts();
  return texts;
}

// Calls `visit` once for each field, with the field's name as in the code and its text, in the
// order in which EnglishTexts sets them. Two runs, one for each language, thus give the same names
// in the same sequence, and their texts can be compared pair by pair, for instance for an equal
// number of {}. A new field needs a line here and a higher count in the static_assert above, which
// fails to compile until the count is changed. An empty `visit` throws std::bad_function_call.
void ForEachLogMessage(const LogMessages& messages,
                       const std::function<void(std::string_view name, std::string_view text)>& visit) {
  visit("cannot_enter", messages.cannot_enter);
  visit("cannot_list", messages.cannot_list);
  visit("already_walked", messages.already_walked);
  visit("entered_already", messages.entered_already);
  visit("not_stamped_as", messages.not_stamped_as);
  visit("no_copy_made", messages.no_copy_made);
  visit("more_than_one_name", messages.more_than_one_name);
  visit("changed_meanwhile", messages.changed_meanwhile);
  visit("copy_not_placed", messages.copy_not_placed);
  visit("journal_record_not_written", messages.journal_record_not_written);
  visit("tags_unreadable_for_journal", messages.tags_unreadable_for_journal);
  visit("read_only_photo", messages.read_only_photo);
  visit("owned_by_another_user", messages.owned_by_another_user);
  visit("file_system_cannot_rewrite", messages.file_system_cannot_rewrite);
  visit("date_only_name", messages.date_only_name);
  visit("no_offset_at", messages.no_offset_at);
  visit("no_offset_at_utc", messages.no_offset_at_utc);
  visit("photo_unreadable", messages.photo_unreadable);
  visit("copy_unreadable", messages.copy_unreadable);
  visit("owner_not_kept", messages.owner_not_kept);
  visit("mode_not_kept", messages.mode_not_kept);
  visit("times_not_kept", messages.times_not_kept);
  visit("attributes_not_read", messages.attributes_not_read);
  visit("attribute_not_kept", messages.attribute_not_kept);
  visit("placed_not_flushed", messages.placed_not_flushed);
  visit("not_the_journal_file", messages.not_the_journal_file);
  visit("tags_unreadable", messages.tags_unreadable);
  visit("tags_changed_since_journal", messages.tags_changed_since_journal);
  visit("outside_run_folder", messages.outside_run_folder);
  visit("not_ours_link", messages.not_ours_link);
  visit("not_ours_not_regular", messages.not_ours_not_regular);
  visit("not_ours_other_user", messages.not_ours_other_user);
  visit("dry_no_offset", messages.dry_no_offset);
  visit("dry_cannot_stamp", messages.dry_cannot_stamp);
  visit("dry_already_dated", messages.dry_already_dated);
  visit("dry_date_only", messages.dry_date_only);
  visit("dry_not_a_jpeg", messages.dry_not_a_jpeg);
  visit("tool_not_found", messages.tool_not_found);
  visit("tool_not_on_path", messages.tool_not_on_path);
  visit("tag_not_removed", messages.tag_not_removed);
  visit("tag_missing", messages.tag_missing);
  visit("tag_not_stamp", messages.tag_not_stamp);
  visit("tag_not_milliseconds", messages.tag_not_milliseconds);
  visit("tag_not_offset", messages.tag_not_offset);
  visit("tag_lost", messages.tag_lost);
  visit("tag_changed", messages.tag_changed);
  visit("xmp_packet_changed", messages.xmp_packet_changed);
  visit("comment_changed", messages.comment_changed);
  visit("icc_profile_changed", messages.icc_profile_changed);
  visit("original_not_jpeg", messages.original_not_jpeg);
  visit("original_cut_short", messages.original_cut_short);
  visit("photo_not_jpeg", messages.photo_not_jpeg);
  visit("photo_cut_short", messages.photo_cut_short);
  visit("image_data_changed", messages.image_data_changed);
  visit("original_unreadable", messages.original_unreadable);
  visit("original_exif_unreadable", messages.original_exif_unreadable);
  visit("not_regular_fifo", messages.not_regular_fifo);
  visit("not_regular_character_device", messages.not_regular_character_device);
  visit("not_regular_block_device", messages.not_regular_block_device);
  visit("not_regular_directory", messages.not_regular_directory);
  visit("not_regular_socket", messages.not_regular_socket);
  visit("not_regular_symbolic_link", messages.not_regular_symbolic_link);
  visit("not_regular_device", messages.not_regular_device);
  visit("not_regular_other", messages.not_regular_other);
  visit("link_of_other_user", messages.link_of_other_user);
  visit("replaced_by_other_file", messages.replaced_by_other_file);
  visit("replaced_meanwhile", messages.replaced_meanwhile);
  visit("journal_line", messages.journal_line);
  visit("journal_not_csv", messages.journal_not_csv);
  visit("journal_not_header", messages.journal_not_header);
  visit("journal_record_fields", messages.journal_record_fields);
  visit("journal_record_fields_identity", messages.journal_record_fields_identity);
  visit("journal_tag_value", messages.journal_tag_value);
  visit("journal_file_identity", messages.journal_file_identity);
  visit("journals_cannot_enter", messages.journals_cannot_enter);
  visit("journal_gone", messages.journal_gone);
  visit("journal_unreadable", messages.journal_unreadable);
  visit("journal_damaged", messages.journal_damaged);
  visit("journals_no_home", messages.journals_no_home);
  visit("journals_no_local_app_data", messages.journals_no_local_app_data);
  visit("journals_cannot_make", messages.journals_cannot_make);
  visit("journals_cannot_look", messages.journals_cannot_look);
  visit("journals_symbolic_link", messages.journals_symbolic_link);
  visit("journals_link", messages.journals_link);
  visit("journals_not_directory", messages.journals_not_directory);
  visit("journals_other_user", messages.journals_other_user);
  visit("journals_open_to_others", messages.journals_open_to_others);
  visit("journal_open_to_others", messages.journal_open_to_others);
}

std::string Filled(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string filled;
  const std::string_view* value = values.begin();
  // The loop has no step of its own, as each branch moves `at` by what it used up: two bytes for a
  // {} and one for anything else.
  for (std::size_t at = 0; at < text.size();) {
    // compare looks at no more than what is left of the text, so a lone { as the last byte is
    // unequal to {} and is copied as it is.
    if (value != values.end() && text.compare(at, 2, "{}") == 0) {
      // The value goes straight to the result and is not searched again, so a file name that
      // contains {} is kept and does not take the place of a later value.
      filled.append(*value++);
      at += 2;
    } else {
      // Copying byte by byte keeps the Slovak letters whole: in UTF-8 no byte of a longer
      // character equals { or }, so a match cannot begin inside one.
      filled.push_back(text[at++]);
    }
  }
  return filled;
}

}  // namespace mirelta
