#pragma once

#include <vector>

#include "engine/journal/journal.h"

namespace mirelta {

class ToolStamper;
struct WalkContext;

/// Puts back what a journal's records say each photo held before its run,
/// newest record first, so that runs written into one journal are undone in
/// turn. Each photo is written by `stamper`, where its tags are still as its
/// record left them; the log reads as a walk's, a folder header line before
/// each directory's first photo. Where `folder` is given (the full path of
/// the folder that the journal's run walked), a record of a photo outside it
/// is left alone with a line that says so: a journal names only photos of
/// its run's folder.
void UndoJournal(const std::vector<JournalRecord>& records, WalkContext& context, ToolStamper& stamper,
                 const std::string* folder = nullptr);

}  // namespace mirelta
