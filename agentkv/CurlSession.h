#pragma once

#include "agentkv/Config.h"

#include <curl/curl.h>

#include <atomic>
#include <string>

namespace agentkv {

// One libcurl handle set up for a server: the URL's protocols only, TLS as
// configured, credentials, time-outs, and given up at once when cancelled is
// set. Several transfers on one session share its connection.
class CurlSession {
public:
    CurlSession(const ServerConfig &server, const std::string &user, const std::string &password,
        const std::atomic<bool> &cancelled, const char *protocols);
    ~CurlSession();
    CurlSession(const CurlSession &) = delete;
    CurlSession &operator=(const CurlSession &) = delete;

    CURL *handle() { return m_curl; }
    // Empty on success, else the reason.
    std::string perform();
    // The last transfer found no server, or one that did not answer in time.
    bool serverSilent() const
    {
        return m_result == CURLE_COULDNT_CONNECT || m_result == CURLE_OPERATION_TIMEDOUT ||
               m_result == CURLE_COULDNT_RESOLVE_HOST;
    }

private:
    CURL *m_curl;
    const std::atomic<bool> &m_cancelled;
    char m_error[CURL_ERROR_SIZE] = "";
    CURLcode m_result = CURLE_OK;
};

}  // namespace agentkv
