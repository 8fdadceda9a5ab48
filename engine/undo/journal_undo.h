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
/// each directory's first photo.
void UndoJournal(const std::vector<JournalRecord>& records, WalkContext& context, ToolStamper& stamper);

}  // namespace mirelta
