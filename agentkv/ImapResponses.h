#pragma once

#include "agentkv/KindRules.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace agentkv {

// Readers of an IMAP server's untagged answers, as libcurl hands them on.
// The text comes from the network: every reader is bounded and returns
// nothing rather than guessing.

// "* OK [UIDVALIDITY 3857529045] UIDs valid" of SELECT or EXAMINE.
std::optional<std::uint32_t> uidValidityOf(std::string_view response);

// "* SEARCH 2 84 882": the UIDs; none when the answer holds no SEARCH line.
std::optional<std::vector<std::uint32_t>> searchResultOf(std::string_view response, std::size_t maxUids);

// "* 12 FETCH (UID 882 BODYSTRUCTURE (...))": the content types of each
// message's parts, by UID; a message beyond the reader's limits (nesting,
// size, number of parts) is left out.
std::map<std::uint32_t, PartTypes> bodyStructuresOf(std::string_view response);

}  // namespace agentkv
