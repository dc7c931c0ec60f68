#pragma once

// Whether standard error leads to systemd's journal: systemd names the
// stream it connected in JOURNAL_STREAM ("device:inode"), and the name
// counts only while standard error is still that stream (a program started
// from the service with its output redirected inherits the variable).
bool standardErrorIsJournal();
