#include "agentkv/CurlSession.h"

#include "agentkv/Cancellation.h"

#include <algorithm>

namespace agentkv {

namespace {

constexpr std::size_t kMaxReplyText = 200;

int progress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const Cancellation *>(data)->requested() ? 1 : 0;
}

curl_socket_t openSocket(void *data, curlsocktype, curl_sockaddr *address)
{
    return static_cast<Cancellation *>(data)->openSocket(address->family, address->socktype, address->protocol);
}

int closeSocket(void *data, curl_socket_t fd)
{
    return static_cast<Cancellation *>(data)->closeSocket(fd);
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

// Printable ASCII only: a reply goes into our log and the health record.
std::string printable(const char *data, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size && text.size() < kMaxReplyText; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n')
            break;
        text += c >= 0x20 && c < 0x7f ? c : '?';
    }
    return text;
}

// A reply that refuses: SMTP's 4xx and 5xx, IMAP's tagged NO and BAD.
bool refusal(const std::string &reply)
{
    if (reply.size() >= 3 && (reply[0] == '4' || reply[0] == '5'))
        return true;
    const std::size_t space = reply.find(' ');
    return space != std::string::npos && reply[0] != '*' &&
           (reply.compare(space, 4, " NO ") == 0 || reply.compare(space, 5, " BAD ") == 0);
}

}  // namespace

CurlSession::CurlSession(const ServerConfig &server, const std::string &user, const std::string &password,
    Cancellation &cancellation, const char *protocols)
    : m_curl(curl_easy_init())
    , m_cancellation(cancellation)
{
    if (!m_curl)
        return;
    CURL *c = m_curl;
    // Every wait for the server is bounded by timeout_ms: the connection, each
    // reply (libcurl waits two minutes by default, for the reply to DATA and
    // to QUIT too, which the whole transfer's limit does not cover), and a
    // transfer as a whole.
    const long seconds = std::max(1L, (server.timeoutMs + 999) / 1000);
    curl_easy_setopt(c, CURLOPT_URL, server.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(tlsLevel(server.startTls)));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, server.verifyTls ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, server.verifyTls ? 2L : 0L);
    if (!server.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, server.caFile.c_str());
    if (!user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, server.timeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, server.timeoutMs);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &m_cancellation);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &m_cancellation);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &m_cancellation);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_error);
    // The server's replies, to say why it refused; libcurl hands them only
    // to a debug function, and only while verbose.
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
}

CurlSession::~CurlSession()
{
    if (!m_curl)
        return;
    // A connection that failed is of no use: its QUIT or LOGOUT would only
    // wait for a server that already did not answer.
    if (m_result != CURLE_OK)
        m_cancellation.shutDownSockets();
    curl_easy_cleanup(m_curl);
}

int CurlSession::debug(CURL *, curl_infotype type, char *data, size_t size, void *session)
{
    auto *self = static_cast<CurlSession *>(session);
    // libcurl says QUIT after a failure within the same transfer: the
    // failure is what counts.
    if (self->m_quitting)
        return 0;
    if (type == CURLINFO_HEADER_IN) {
        self->m_lastReply = printable(data, size);
    } else if (type == CURLINFO_HEADER_OUT) {
        // The verb only: what follows AUTH is the password.
        const std::string line = printable(data, size);
        const std::string verb = line.substr(0, line.find(' '));
        self->m_quitting = verb == "QUIT";
        if (!self->m_quitting)
            self->m_lastCommand = verb;
    }
    return 0;
}

int CurlSession::replyCode() const
{
    int code = 0;
    for (std::size_t i = 0; i < 3 && i < m_lastReply.size() && m_lastReply[i] >= '0' && m_lastReply[i] <= '9'; ++i)
        code = code * 10 + (m_lastReply[i] - '0');
    return code >= 100 ? code : 0;
}

std::string CurlSession::perform()
{
    if (!m_curl)
        return "libcurl could not start a transfer";
    if (m_cancellation.requested())
        return "cancelled";
    m_error[0] = '\0';
    m_lastReply.clear();
    m_lastCommand.clear();
    m_quitting = false;
    m_result = curl_easy_perform(m_curl);
    if (m_result == CURLE_OK)
        return {};
    if (m_cancellation.requested())
        return "cancelled";
    std::string reason = curl_easy_strerror(m_result);
    if (m_error[0])
        reason += std::string(": ") + m_error;
    // A refusal the server explained is worth its words.
    if (refusal(m_lastReply))
        reason += " (server: " + m_lastReply + ")";
    return reason;
}

}  // namespace agentkv
