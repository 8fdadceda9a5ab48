#include "engine/log/log_messages.h"

namespace mirelta {
namespace {

LogMessages EnglishTexts() {
  LogMessages m;
  m.cannot_enter = "Cannot enter";
  m.cannot_list = "Cannot list";
  m.already_walked = "Already walked: {}";
  m.entered_already = "it is entered already";
  m.not_stamped_as = "not stamped, as {}";
  m.no_backup_made = "no backup could be made: {}";
  m.backup_not_made_safe = "its backup could not be made safe: {}";
  m.journal_record_not_written = "its journal record could not be written: {}";
  m.backup_not_renamed = "it was not renamed";
  m.tags_unreadable_for_journal = "its tags cannot be read for the journal";
  m.owned_by_another_user =
      "it belongs to another user, and a write would lose its file times: its owner (or root) can stamp it";
  m.file_system_cannot_rewrite =
      "its file system (FAT through fusefat) cannot rewrite a file: mount it with the kernel's vfat";
  m.date_only_name = "its name gives the date only";
  m.no_offset_at = "the system cannot tell its time zone's offset at {}";
  m.no_offset_at_utc = "the system cannot tell its time zone's offset at {} UTC";
  m.backup_unreadable_kept = "not checked, as its backup cannot be read: {}; the backup {} is kept";
  m.photo_unreadable = "the photo cannot be read: {}";
  m.put_back = "put back as it was";
  m.damaged_not_put_back = "DAMAGED ({}), could not be put back: {}; its backup is {}";
  m.reads_back_otherwise = "it reads back otherwise";
  m.backup_not_removed = "; its backup {} could not be removed: {}";
  m.not_the_journal_file = "left as it is: it is not the file that the journal was written for";
  m.tags_unreadable = "left as it is, as its tags cannot be read";
  m.tags_changed_since_journal = "left as it is: its tags changed after the journal was written";
  m.not_ours_cannot_open = "it cannot be opened: {}";
  m.not_ours_link = "it is a symbolic link";
  m.not_ours_not_regular = "it is not a regular file";
  m.not_ours_other_user = "it belongs to another user";
  m.not_ours_open_to_others = "others may read or write it";
  m.not_ours_second_name = "it has another name as well";
  m.left_not_ours = "has the name of a backup, but no run of this user made it ({}): left alone";
  m.left_in_use = "left to another run, which is writing it now";
  m.left_no_photo = "backup of an interrupted run, kept: no photo here has its name";
  m.left_other_file =
      "left as it is: the backup of an interrupted run, {}, was made of another file of this name, "
      "and is kept beside it";
  m.left_backup_unreadable = "left as it is: its backup from an interrupted run, {}, cannot be read: {}";
  m.left_photo_unreadable =
      "left as it is, as it cannot be read: {}; the backup of an interrupted run is kept beside it as {}";
  m.whole_after_interrupted = "whole after an interrupted run";
  m.backup_removed = "; its backup removed";
  m.changed_since_interrupted =
      "left as it is: it changed since an interrupted run ({}); that run's backup is kept beside it as {}";
  m.damaged_by_interrupted = "DAMAGED by an interrupted run ({}), could not be put back: {}; its backup is {}";
  m.put_back_after_interrupted = "damaged by an interrupted run ({}), put back from its backup";
  m.dry_not_ours = "has the name of a backup, but no run of this user made it ({}): a real run leaves it alone";
  m.dry_in_use = "in use by another run: a real run leaves it to that run";
  m.dry_unfinished = "unfinished backup of an interrupted run: a real run removes it";
  m.dry_other_file =
      "the backup of an interrupted run, {}, was made of another file of this name: a real run keeps both";
  m.dry_of_photo = "backup of an interrupted run: a real run checks the photo against it first";
  m.dry_no_offset = "the system cannot tell its time zone's offset at this moment";
  m.dry_cannot_stamp = "cannot be stamped: {}";
  m.dry_already_dated = "already dated";
  m.dry_date_only = "date only";
  m.dry_not_a_jpeg = "not written: not a JPEG";
  m.tool_not_found = "{} was not found: looked for {}";
  m.tool_not_on_path = " and in the directories of PATH";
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
  m.name_leads_elsewhere = "its name now leads to another file";
  m.replaced_by_other_file = "it was replaced by another file meanwhile";
  m.replaced_meanwhile = "it was replaced meanwhile";
  m.name_held_by_other_run = "another run holds a file of its name";
  m.taken_by_other_run = "another run took it meanwhile";
  m.not_held = "it is not held";
  m.name_now_symbolic_link = "its name is now a symbolic link, which it was not when it was backed up";
  m.name_now_link = "its name is now a link, which it was not when it was backed up";
  m.name_leads_to_other_than_backed_up = "its name now leads to another file than the one backed up";
  m.journal_line = "line {}: {}";
  m.journal_not_csv = "not CSV as a journal writes it";
  m.journal_not_header = "not the header of a journal ({})";
  m.journal_record_fields = "a record holds a quoted photo path and {} tag values";
  m.journal_record_fields_identity = "a record holds a quoted photo path and {} tag values, then the file's identity";
  m.journal_tag_value = "a tag value is quoted, or empty where the tag was absent";
  m.journal_file_identity = "a file identity is three numbers joined by colons, quoted";
  m.journals_cannot_enter = "cannot enter {}";
  m.journal_gone = "its journal is no longer there to undo ({})";
  m.journal_unreadable = "its journal cannot be read";
  m.journal_damaged = "its journal is damaged: {}";
  m.journals_no_home = "there is no home directory to keep them in";
  m.journals_no_local_app_data = "LOCALAPPDATA is not set";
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

LogMessages SlovakTexts() {
  LogMessages m;
  m.cannot_enter = "Nedá sa otvoriť";
  m.cannot_list = "Obsah sa nedá prečítať";
  m.already_walked = "Už prejdený ako {}";
  m.entered_already = "už je otvorený";
  m.not_stamped_as = "dátum nezapísaný, lebo {}";
  m.no_backup_made = "sa nepodarilo vytvoriť zálohu: {}";
  m.backup_not_made_safe = "zálohu sa nepodarilo bezpečne uložiť: {}";
  m.journal_record_not_written = "záznam fotografie sa nepodarilo zapísať do žurnálu: {}";
  m.backup_not_renamed = "nebola premenovaná";
  m.tags_unreadable_for_journal = "značky fotografie sa nedajú prečítať pre žurnál";
  m.owned_by_another_user =
      "fotografia patrí inému používateľovi a zápis by jej vzal časy súboru: dátum môže zapísať jej vlastník "
      "(alebo root)";
  m.file_system_cannot_rewrite = "jej súborový systém (FAT cez fusefat) nevie prepísať súbor: pripojte ho ovládačom "
                                 "vfat jadra";
  m.date_only_name = "názov fotografie udáva iba dátum";
  m.no_offset_at = "systém nevie určiť posun časového pásma v čase {}";
  m.no_offset_at_utc = "systém nevie určiť posun časového pásma v čase {} UTC";
  m.backup_unreadable_kept = "neskontrolovaná, lebo jej záloha sa nedá prečítať: {}; záloha {} zostáva";
  m.photo_unreadable = "fotografia sa nedá prečítať: {}";
  m.put_back = "vrátená do pôvodného stavu";
  m.damaged_not_put_back = "POŠKODENÁ ({}), nedá sa vrátiť do pôvodného stavu: {}; jej záloha je {}";
  m.reads_back_otherwise = "po zápise sa prečíta inak";
  m.backup_not_removed = "; jej zálohu {} sa nepodarilo odstrániť: {}";
  m.not_the_journal_file = "ponechaná bez zmeny: nie je to súbor, pre ktorý bol zapísaný žurnál";
  m.tags_unreadable = "ponechaná bez zmeny, lebo jej značky sa nedajú prečítať";
  m.tags_changed_since_journal = "ponechaná bez zmeny: jej značky sa po zápise žurnálu zmenili";
  m.not_ours_cannot_open = "nedá sa otvoriť: {}";
  m.not_ours_link = "je to symbolický odkaz";
  m.not_ours_not_regular = "nie je to obyčajný súbor";
  m.not_ours_other_user = "patrí inému používateľovi";
  m.not_ours_open_to_others = "iní ho môžu čítať alebo doň zapisovať";
  m.not_ours_second_name = "má aj iný názov";
  m.left_not_ours =
      "má názov zálohy, ale nevytvorilo ho žiadne zapisovanie tohto používateľa ({}): ponechaný bez zmeny";
  m.left_in_use = "ponechaná inému zapisovaniu, ktoré ju práve zapisuje";
  m.left_no_photo = "záloha z prerušeného zapisovania, ponechaná: žiadna fotografia tu nemá jej názov";
  m.left_other_file =
      "ponechaná bez zmeny: záloha z prerušeného zapisovania, {}, bola vytvorená z iného súboru s "
      "týmto názvom a zostáva vedľa nej";
  m.left_backup_unreadable = "ponechaná bez zmeny: jej záloha z prerušeného zapisovania, {}, sa nedá prečítať: {}";
  m.left_photo_unreadable =
      "ponechaná bez zmeny, lebo sa nedá prečítať: {}; záloha z prerušeného zapisovania zostáva vedľa nej ako {}";
  m.whole_after_interrupted = "neporušená po prerušenom zapisovaní";
  m.backup_removed = "; jej záloha odstránená";
  m.changed_since_interrupted =
      "ponechaná bez zmeny: od prerušeného zapisovania sa zmenila ({}); záloha z neho zostáva vedľa nej ako {}";
  m.damaged_by_interrupted =
      "POŠKODENÁ prerušeným zapisovaním ({}), nedá sa vrátiť do pôvodného stavu: {}; jej záloha je {}";
  m.put_back_after_interrupted = "poškodená prerušeným zapisovaním ({}), obnovená zo zálohy";
  m.dry_not_ours =
      "má názov zálohy, ale nevytvorilo ho žiadne zapisovanie tohto používateľa ({}): skutočné "
      "zapisovanie ho ponechá bez zmeny";
  m.dry_in_use = "používa ju iné zapisovanie: skutočné zapisovanie ju ponechá jemu";
  m.dry_unfinished = "nedokončená záloha z prerušeného zapisovania: skutočné zapisovanie ju odstráni";
  m.dry_other_file =
      "záloha z prerušeného zapisovania, {}, bola vytvorená z iného súboru s týmto názvom: skutočné "
      "zapisovanie ponechá oba súbory";
  m.dry_of_photo = "záloha z prerušeného zapisovania: skutočné zapisovanie s ňou najprv porovná fotografiu";
  m.dry_no_offset = "systém nevie určiť posun časového pásma v tomto okamihu";
  m.dry_cannot_stamp = "dátum sa nedá zapísať: {}";
  m.dry_already_dated = "už má dátum";
  m.dry_date_only = "iba dátum";
  m.dry_not_a_jpeg = "nezapisuje sa: nie je to JPEG";
  m.tool_not_found = "nástroj {} sa nenašiel: hľadal sa ako {}";
  m.tool_not_on_path = " a v priečinkoch z premennej PATH";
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
  m.name_leads_elsewhere = "jeho názov teraz vedie k inému súboru";
  m.replaced_by_other_file = "medzitým ho nahradil iný súbor";
  m.replaced_meanwhile = "medzitým bol nahradený";
  m.name_held_by_other_run = "súbor s jeho názvom drží iný beh";
  m.taken_by_other_run = "medzitým si ho vzal iný beh";
  m.not_held = "tento beh ho nedrží";
  m.name_now_symbolic_link = "jeho názov je teraz symbolický odkaz, čo pri zálohovaní nebol";
  m.name_now_link = "jeho názov je teraz odkaz, čo pri zálohovaní nebol";
  m.name_leads_to_other_than_backed_up = "jeho názov teraz vedie k inému súboru než k zálohovanému";
  m.journal_line = "riadok {}: {}";
  m.journal_not_csv = "nie je to CSV, ako ho zapisuje žurnál";
  m.journal_not_header = "nie je to hlavička žurnálu ({})";
  m.journal_record_fields = "záznam obsahuje cestu k fotografii v úvodzovkách a hodnoty značiek (počet: {})";
  m.journal_record_fields_identity = "záznam obsahuje cestu k fotografii v úvodzovkách, hodnoty značiek (počet: {}) a potom identitu súboru";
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
  m.journal_open_to_others = "môžu doň zapisovať aj iní";
  return m;
}

}  // namespace

// Every field is a text: a new one that ForEachLogMessage does not list
// changes the size.
static_assert(sizeof(LogMessages) == 108 * sizeof(std::string_view), "ForEachLogMessage lists every text");

const LogMessages& EnglishLogMessages() {
  static const LogMessages texts = EnglishTexts();
  return texts;
}

const LogMessages& SlovakLogMessages() {
  static const LogMessages texts = SlovakTexts();
  return texts;
}

void ForEachLogMessage(const LogMessages& messages,
                       const std::function<void(std::string_view name, std::string_view text)>& visit) {
  visit("cannot_enter", messages.cannot_enter);
  visit("cannot_list", messages.cannot_list);
  visit("already_walked", messages.already_walked);
  visit("entered_already", messages.entered_already);
  visit("not_stamped_as", messages.not_stamped_as);
  visit("no_backup_made", messages.no_backup_made);
  visit("backup_not_made_safe", messages.backup_not_made_safe);
  visit("journal_record_not_written", messages.journal_record_not_written);
  visit("backup_not_renamed", messages.backup_not_renamed);
  visit("tags_unreadable_for_journal", messages.tags_unreadable_for_journal);
  visit("owned_by_another_user", messages.owned_by_another_user);
  visit("file_system_cannot_rewrite", messages.file_system_cannot_rewrite);
  visit("date_only_name", messages.date_only_name);
  visit("no_offset_at", messages.no_offset_at);
  visit("no_offset_at_utc", messages.no_offset_at_utc);
  visit("backup_unreadable_kept", messages.backup_unreadable_kept);
  visit("photo_unreadable", messages.photo_unreadable);
  visit("put_back", messages.put_back);
  visit("damaged_not_put_back", messages.damaged_not_put_back);
  visit("reads_back_otherwise", messages.reads_back_otherwise);
  visit("backup_not_removed", messages.backup_not_removed);
  visit("not_the_journal_file", messages.not_the_journal_file);
  visit("tags_unreadable", messages.tags_unreadable);
  visit("tags_changed_since_journal", messages.tags_changed_since_journal);
  visit("not_ours_cannot_open", messages.not_ours_cannot_open);
  visit("not_ours_link", messages.not_ours_link);
  visit("not_ours_not_regular", messages.not_ours_not_regular);
  visit("not_ours_other_user", messages.not_ours_other_user);
  visit("not_ours_open_to_others", messages.not_ours_open_to_others);
  visit("not_ours_second_name", messages.not_ours_second_name);
  visit("left_not_ours", messages.left_not_ours);
  visit("left_in_use", messages.left_in_use);
  visit("left_no_photo", messages.left_no_photo);
  visit("left_other_file", messages.left_other_file);
  visit("left_backup_unreadable", messages.left_backup_unreadable);
  visit("left_photo_unreadable", messages.left_photo_unreadable);
  visit("whole_after_interrupted", messages.whole_after_interrupted);
  visit("backup_removed", messages.backup_removed);
  visit("changed_since_interrupted", messages.changed_since_interrupted);
  visit("damaged_by_interrupted", messages.damaged_by_interrupted);
  visit("put_back_after_interrupted", messages.put_back_after_interrupted);
  visit("dry_not_ours", messages.dry_not_ours);
  visit("dry_in_use", messages.dry_in_use);
  visit("dry_unfinished", messages.dry_unfinished);
  visit("dry_other_file", messages.dry_other_file);
  visit("dry_of_photo", messages.dry_of_photo);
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
  visit("name_leads_elsewhere", messages.name_leads_elsewhere);
  visit("replaced_by_other_file", messages.replaced_by_other_file);
  visit("replaced_meanwhile", messages.replaced_meanwhile);
  visit("name_held_by_other_run", messages.name_held_by_other_run);
  visit("taken_by_other_run", messages.taken_by_other_run);
  visit("not_held", messages.not_held);
  visit("name_now_symbolic_link", messages.name_now_symbolic_link);
  visit("name_now_link", messages.name_now_link);
  visit("name_leads_to_other_than_backed_up", messages.name_leads_to_other_than_backed_up);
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
  for (std::size_t at = 0; at < text.size();) {
    if (value != values.end() && text.compare(at, 2, "{}") == 0) {
      filled.append(*value++);
      at += 2;
    } else {
      filled.push_back(text[at++]);
    }
  }
  return filled;
}

}  // namespace mirelta
