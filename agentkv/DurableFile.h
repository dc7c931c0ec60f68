#pragma once

#include <string>
#include <string_view>

namespace agentkv {

// A name no other writer in this or another process picks, as Maildir wants
// it: "1700000000.M000042Q0000P1234.host", seconds and microseconds
// zero-padded and a sequence number within one microsecond, so the names of
// one process sort as they were made.
std::string uniqueFileName();

// Makes the folder a Maildir (tmp, new, cur), creating what is missing.
bool ensureMaildir(const std::string &path, std::string &error);

// Writes the data to tmp/<name> of a Maildir, flushes it to the disk and then
// renames it into new/<name>, flushing the folder too: the file is either
// whole in new/ or not there at all. A failed write leaves nothing behind.
bool deliverDurably(const std::string &maildir, const std::string &name, std::string_view data, std::string &error);

// Delivers under a name that stays the message's own across attempts (its
// name in the spool): a message already in new/ or cur/ under that name, as
// a delivery the process did not live to record leaves it, is not written
// again; a half-written copy left in tmp/ is replaced.
bool deliverOnce(const std::string &maildir, const std::string &name, std::string_view data, std::string &error);

}  // namespace agentkv
