// Feeds arbitrary bytes to what our mail library reads from outside: its
// configuration file, an IMAP server's answers and the MIME structure of
// mail in a watched mailbox. The first byte chooses the reader; nothing may
// crash, hang or read out of bounds, every accepted configuration must hold
// what the library relies on, and a message's outline must stay within the
// reader's limits and not depend on how its bytes arrive.

#include "agentkv/Config.h"
#include "agentkv/ImapResponses.h"
#include "agentkv/MessageOutline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] % 3 == 2) {
        const agentkv::OutlineLimits limits{20, 4, 512};  // small, so the fuzzer reaches them
        const agentkv::MessageOutline whole = agentkv::outlineOf(text, {"x-fax"}, limits);
        if (whole.parts.size() > limits.maxParts || whole.headers.size() > 1)
            std::abort();
        agentkv::OutlineReader pieces({"x-fax"}, limits);
        std::size_t at = 0;
        while (at < text.size() && pieces.feed(text.substr(at, 3)))
            at += 3;
        const agentkv::MessageOutline split = pieces.finish();
        if (split.parts != whole.parts || split.headers != whole.headers || split.overLimit != whole.overLimit)
            std::abort();
        return 0;
    }
    if (data[0] % 3 == 0) {
        const agentkv::ConfigResult result = agentkv::parseConfig(text, "/base");
        if (result.error.empty()) {
            if (result.config.users.empty() || result.config.retryMaxMs < result.config.retryMinMs)
                std::abort();
            for (const agentkv::UserConfig &user : result.config.users)
                if (user.number.empty() || user.number.size() > 39 || user.name.size() > 59)
                    std::abort();
        }
        return 0;
    }
    agentkv::uidValidityOf(text);
    if (const auto uids = agentkv::searchResultOf(text, 1000); uids && uids->size() > 1000)
        std::abort();
    agentkv::bodyStructuresOf(text);
    return 0;
}
