#pragma once

// Files that exist under a hidden name only while they are being written and
// must not outlive the process. The process ends without running destructors
// (and may end from a signal handler, on any thread, while the writer goes
// on), so whoever ends it calls removeTemporaryFiles() first.
//
// A writer holds a slot; every change of the file's name happens between
// beginTemporaryChange() and settleTemporaryFile(), so removal never sees a
// half-done rename.
namespace temporaryFiles {

constexpr int untracked = -1;

// Before making, renaming or removing the file. With slot == untracked a new
// slot is claimed (when none is free the file goes untracked). False when the
// process is ending: the file must then be left to removeTemporaryFiles().
bool beginChange(int& slot);

// After the change: the file's hidden name and open descriptor (-1 when
// closed) as they are now, or a null path when it has no hidden name any more,
// which frees the slot.
void settle(int& slot, const char* path, int fd);

}  // namespace temporaryFiles

// Closes and unlinks every tracked file, and refuses new ones from then on.
// Async-signal-safe; waits a moment at most for a rename in progress.
void removeTemporaryFiles() noexcept;
