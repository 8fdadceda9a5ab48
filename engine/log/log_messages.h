#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mirelta {

/// The engine's own texts for the progress log, in one language, in UTF-8.
/// A `{}` in a text stands for a value that Filled puts in its place: a
/// photo's name (escaped as the log shows names), a tag's key, a
/// fault, or the system's reason, which stays as the system gives it. A note
/// follows a photo's name and " - ", and speaks of that photo.
struct LogMessages {
  // A directory that the walk cannot reach: its path, " - ", one of the
  // first two, ": " and the reason; or the third.
  std::string_view cannot_enter;     ///< "Cannot enter"
  std::string_view cannot_list;      ///< "Cannot list"
  std::string_view already_walked;   ///< "Already walked: {}", the path it was walked by
  std::string_view entered_already;  ///< why an undo cannot enter a directory it is in

  // A photo that is not written: "not stamped, as " and why.
  std::string_view not_stamped_as;              ///< "not stamped, as {}"
  std::string_view no_copy_made;  ///< "no copy could be made: {}"
  std::string_view more_than_one_name;  ///< {} how many hard links it has
  std::string_view changed_meanwhile;  ///< another program (or run) changed it between its copy and its rename
  std::string_view copy_not_placed;  ///< "its stamped copy could not take its place: {}"
  std::string_view journal_record_not_written;  ///< "its journal record could not be written: {}"
  std::string_view tags_unreadable_for_journal;
  std::string_view read_only_photo;              ///< its owner made it read-only
  std::string_view owned_by_another_user;       ///< the stamped photo would be this user's
  std::string_view file_system_cannot_rewrite;  ///< fusefat, which cannot write a file anew
  std::string_view date_only_name;              ///< its name gives the date only
  std::string_view no_offset_at;                ///< the zone's offset at the moment {} is unknown
  std::string_view no_offset_at_utc;            ///< the same for the UTC moment {}

  // What a run did with a photo after the tool.
  std::string_view photo_unreadable;        ///< "the photo cannot be read: {}"
  std::string_view copy_unreadable;  ///< "its stamped copy cannot be read: {}"
  std::string_view owner_not_kept;  ///< what the copy could not be given of the photo: {} the reason
  std::string_view mode_not_kept;
  std::string_view times_not_kept;
  std::string_view attributes_not_read;
  std::string_view attribute_not_kept;  ///< {} the attribute, {} the reason
  std::string_view placed_not_flushed;  ///< stamped, but the folder's new entry may not be on disk: {}

  // Undo: a photo that is left alone.
  std::string_view not_the_journal_file;
  std::string_view tags_unreadable;
  std::string_view tags_changed_since_journal;
  std::string_view outside_run_folder;  ///< {} the folder that the journal's run walked

  // Why a journal is no file of this user's alone.
  std::string_view not_ours_link;
  std::string_view not_ours_not_regular;
  std::string_view not_ours_other_user;

  // A dry run's photo lines, after the name and the stamp.
  std::string_view dry_no_offset;      ///< the zone's offset is unknown at this moment
  std::string_view dry_cannot_stamp;   ///< "cannot be stamped: {}"
  std::string_view dry_already_dated;  ///< "already dated"
  std::string_view dry_date_only;      ///< "date only"
  std::string_view dry_not_a_jpeg;     ///< "not written: not a JPEG"

  // The metadata tool is not there: {} its name, {} where it was looked for.
  std::string_view tool_not_found;
  std::string_view tool_not_on_path;  ///< appended where the search path was looked in too

  // What the check of a written photo finds wrong: {} a tag's key where
  // the text has one.
  std::string_view tag_not_removed;
  std::string_view tag_missing;
  std::string_view tag_not_stamp;
  std::string_view tag_not_milliseconds;
  std::string_view tag_not_offset;
  std::string_view tag_lost;
  std::string_view tag_changed;
  std::string_view xmp_packet_changed;
  std::string_view comment_changed;
  std::string_view icc_profile_changed;
  std::string_view original_not_jpeg;
  std::string_view original_cut_short;
  std::string_view photo_not_jpeg;
  std::string_view photo_cut_short;
  std::string_view image_data_changed;
  std::string_view original_unreadable;  ///< "the original photo cannot be read: {}"
  std::string_view original_exif_unreadable;

  // Why the platform does not read, copy or write a file: a reason
  // after ": ", as the system's own.
  std::string_view not_regular_fifo;
  std::string_view not_regular_character_device;
  std::string_view not_regular_block_device;
  std::string_view not_regular_directory;
  std::string_view not_regular_socket;
  std::string_view not_regular_symbolic_link;
  std::string_view not_regular_device;
  std::string_view not_regular_other;
  std::string_view link_of_other_user;  ///< a link that is never followed
  std::string_view replaced_by_other_file;
  std::string_view replaced_meanwhile;
  // Why a journal cannot be read: a line's number and its fault, then
  // each fault.
  std::string_view journal_line;
  std::string_view journal_not_csv;
  std::string_view journal_not_header;
  std::string_view journal_record_fields;
  std::string_view journal_record_fields_identity;
  std::string_view journal_tag_value;
  std::string_view journal_file_identity;
  // Why the window cannot keep or undo a run's journal: {} a
  // directory, a fault or the system's reason.
  std::string_view journals_cannot_enter;
  std::string_view journal_gone;
  std::string_view journal_unreadable;
  std::string_view journal_damaged;
  std::string_view journals_no_home;
  std::string_view journals_no_local_app_data;
  std::string_view journals_cannot_make;
  std::string_view journals_cannot_look;
  std::string_view journals_symbolic_link;
  std::string_view journals_link;
  std::string_view journals_not_directory;
  std::string_view journals_other_user;
  std::string_view journals_open_to_others;
  std::string_view journal_open_to_others;  ///< a journal file that others may write
};

/// The texts as the log has always shown them.
const LogMessages& EnglishLogMessages();
/// The same texts in Slovak.
const LogMessages& SlovakLogMessages();

/// Calls `visit` with each text's field name and text, in the order the
/// struct declares them: for checking that a language has every text.
void ForEachLogMessage(const LogMessages& messages,
                       const std::function<void(std::string_view name, std::string_view text)>& visit);

/// `text` with each `{}` replaced, in turn, by the next of `values`; a `{}`
/// beyond the values stays as it is, a value beyond the `{}`s is left out.
std::string Filled(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace mirelta
