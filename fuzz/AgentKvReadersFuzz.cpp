// Feeds arbitrary bytes to what our mail library reads from outside: its
// configuration file and an IMAP server's answers. The first byte chooses
// the reader; nothing may crash, hang or read out of bounds, and every
// accepted configuration must hold what the library relies on.

#include "agentkv/Config.h"
#include "agentkv/ImapResponses.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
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
