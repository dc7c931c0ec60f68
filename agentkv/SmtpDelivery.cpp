#include "agentkv/SmtpDelivery.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace agentkv {

namespace {

struct Upload {
    std::string_view rest;
    const std::atomic<bool> *cancelled;
};

size_t readMessage(char *buffer, size_t size, size_t count, void *data)
{
    auto *upload = static_cast<Upload *>(data);
    const std::size_t n = std::min(size * count, upload->rest.size());
    std::memcpy(buffer, upload->rest.data(), n);
    upload->rest.remove_prefix(n);
    return n;
}

int progress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return *static_cast<Upload *>(data)->cancelled ? 1 : 0;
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

struct EasyCleanup {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct ListCleanup {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string sendBySmtp(const DeliveryConfig &delivery, const Config &config, const std::string &envelopeTo,
    std::string_view message, const std::atomic<bool> &cancelled)
{
    std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
    if (!curl)
        return "libcurl could not start a transfer";
    const std::string from = "<" + config.fromAddress + ">";
    const std::string to = "<" + envelopeTo + ">";
    std::unique_ptr<curl_slist, ListCleanup> recipients(curl_slist_append(nullptr, to.c_str()));
    Upload upload{message, &cancelled};
    char errorText[CURL_ERROR_SIZE] = "";

    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, delivery.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_CRLF, 1L);  // the spool keeps LF line ends; SMTP wants CR LF
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(tlsLevel(delivery.startTls)));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, delivery.verifyTls ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, delivery.verifyTls ? 2L : 0L);
    const std::string user = delivery.user.value_or(config.agentUser);
    const std::string password = delivery.password.value_or(config.agentPassword);
    if (delivery.auth && !user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, delivery.timeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, delivery.timeoutMs);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &upload);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = curl_easy_perform(c);
    if (result == CURLE_OK)
        return {};
    return std::string(curl_easy_strerror(result)) + (errorText[0] ? std::string(": ") + errorText : std::string());
}

}  // namespace agentkv
