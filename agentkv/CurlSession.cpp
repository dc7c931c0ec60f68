#include "agentkv/CurlSession.h"

namespace agentkv {

namespace {

int progress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return *static_cast<const std::atomic<bool> *>(data) ? 1 : 0;
}

curl_usessl tlsLevel(StartTls startTls)
{
    switch (startTls) {
    case StartTls::No:
        return CURLUSESSL_NONE;
    case StartTls::Try:
        return CURLUSESSL_TRY;
    case StartTls::Required:
        return CURLUSESSL_ALL;
    }
    return CURLUSESSL_ALL;
}

}  // namespace

CurlSession::CurlSession(const ServerConfig &server, const std::string &user, const std::string &password,
    const std::atomic<bool> &cancelled, const char *protocols)
    : m_curl(curl_easy_init())
    , m_cancelled(cancelled)
{
    if (!m_curl)
        return;
    CURL *c = m_curl;
    curl_easy_setopt(c, CURLOPT_URL, server.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(tlsLevel(server.startTls)));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, server.verifyTls ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, server.verifyTls ? 2L : 0L);
    if (!user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, server.timeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, server.timeoutMs);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &m_cancelled);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_error);
}

CurlSession::~CurlSession()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

std::string CurlSession::perform()
{
    if (!m_curl)
        return "libcurl could not start a transfer";
    if (m_cancelled)
        return "cancelled";
    m_error[0] = '\0';
    m_result = curl_easy_perform(m_curl);
    if (m_result == CURLE_OK)
        return {};
    return std::string(curl_easy_strerror(m_result)) + (m_error[0] ? std::string(": ") + m_error : std::string());
}

}  // namespace agentkv
