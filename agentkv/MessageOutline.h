#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace agentkv {

// The content types of a message's parts, in order, the multipart containers
// among them: media type and subtype, lower case.
using PartTypes = std::vector<std::pair<std::string, std::string>>;

// How much one message may make the reader do. A message beyond any of them
// is not read further.
struct OutlineLimits {
    std::size_t maxParts = 1000;
    std::size_t maxDepth = 32;               // multiparts within multiparts
    std::size_t maxHeaderBytes = 64 * 1024;  // one part's header block
};

struct MessageOutline {
    PartTypes parts;
    // The top-level headers asked for, by lower-case name: the first value,
    // unfolded and trimmed, as it stands (encoded words stay encoded).
    std::map<std::string, std::string> headers;
    // Which limit the message broke; empty when it was read whole.
    std::string overLimit;
};

// Reads a message's MIME structure as its bytes come, keeping no more of it
// than a header field, the open boundaries and the part types: memory and
// work are bounded by the limits whatever the message holds. Only the
// structure is read (header blocks and boundary lines); bodies are skipped.
class OutlineReader {
public:
    // Header names in lower case.
    explicit OutlineReader(std::vector<std::string> wantedHeaders, OutlineLimits limits = {});

    // The next bytes; false once nothing more is needed: a limit is broken,
    // or no multipart is open after the message's headers, so no later line
    // can start a part.
    bool feed(std::string_view bytes);
    MessageOutline finish();

private:
    struct Frame {
        std::string boundary;
        bool digest = false;  // its parts are messages unless they say otherwise
    };

    void line(std::string_view text);
    void headerLine(std::string_view text);
    void bodyLine(std::string_view text);
    void endField();
    void endHeaders();
    void startPart(bool parentIsDigest);
    void breakLimit(std::string what);
    bool complete() const;

    std::vector<std::string> m_wanted;
    OutlineLimits m_limits;
    MessageOutline m_outline;
    std::vector<Frame> m_frames;
    bool m_inHeaders = true;
    bool m_topLevel = true;
    bool m_parentIsDigest = false;
    std::size_t m_headerBytes = 0;
    std::string m_field;        // the header field being read, unfolded
    std::string m_contentType;  // of the part whose headers are being read
    std::string m_pending;      // an incomplete line (in a body, only its start)
};

MessageOutline outlineOf(std::string_view message, std::vector<std::string> wantedHeaders, OutlineLimits limits = {});
// Reads the open file from its current position; nothing when it cannot be read.
std::optional<MessageOutline> outlineOfFile(int fd, std::vector<std::string> wantedHeaders, OutlineLimits limits = {});

// A header value with its encoded words decoded, UTF-8.
std::string decodedHeader(const std::string &raw);

}  // namespace agentkv
