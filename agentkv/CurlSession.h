#pragma once

#include "agentkv/Config.h"

#include <curl/curl.h>

#include <string>

namespace agentkv {

class Cancellation;

// One libcurl handle set up for a server: the URL's protocols only, TLS as
// configured (certificates checked against the system's or the given CA
// file), credentials, time-outs for every server reply, and given up at once
// when its thread is cancelled. Several transfers on one session share its
// connection.
class CurlSession {
public:
    CurlSession(const ServerConfig &server, const std::string &user, const std::string &password,
        Cancellation &cancellation, const char *protocols);
    ~CurlSession();
    CurlSession(const CurlSession &) = delete;
    CurlSession &operator=(const CurlSession &) = delete;

    CURL *handle() { return m_curl; }
    // Empty on success, else the reason, with the server's last reply when
    // it said why.
    std::string perform();
    // The last transfer found no server, or one that did not answer in time.
    bool serverSilent() const
    {
        return m_result == CURLE_COULDNT_CONNECT || m_result == CURLE_OPERATION_TIMEDOUT ||
               m_result == CURLE_COULDNT_RESOLVE_HOST;
    }
    // The code of the server's last reply (SMTP; IMAP has none): 0 when none came.
    int replyCode() const;
    // The last command sent to the server, its first word only ("RCPT").
    const std::string &lastCommand() const { return m_lastCommand; }

private:
    static int debug(CURL *, curl_infotype type, char *data, size_t size, void *session);

    CURL *m_curl;
    Cancellation &m_cancellation;
    char m_error[CURL_ERROR_SIZE] = "";
    CURLcode m_result = CURLE_OK;
    std::string m_lastReply;
    std::string m_lastCommand;
    bool m_quitting = false;
};

}  // namespace agentkv
