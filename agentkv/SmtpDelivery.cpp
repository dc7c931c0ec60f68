#include "agentkv/SmtpDelivery.h"

#include "agentkv/CurlSession.h"
#include "agentkv/OutgoingMessage.h"

#include <cstring>
#include <memory>

namespace agentkv {

namespace {

size_t readMessage(char *buffer, size_t size, size_t count, void *data)
{
    auto *rest = static_cast<std::string_view *>(data);
    const std::size_t n = std::min(size * count, rest->size());
    std::memcpy(buffer, rest->data(), n);
    rest->remove_prefix(n);
    return n;
}

struct ListCleanup {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

}  // namespace

SmtpOutcome sendBySmtp(const DeliveryConfig &delivery, const Config &config, const std::string &envelopeTo,
    std::string_view message, Cancellation &cancellation)
{
    const std::string user = delivery.auth ? delivery.user.value_or(config.agentUser) : std::string();
    const std::string password = delivery.password.value_or(config.agentPassword);
    CurlSession session(delivery.server, user, password, cancellation, "smtp,smtps");
    const std::string from = "<" + config.fromAddress + ">";
    const std::string to = "<" + envelopeTo + ">";
    std::unique_ptr<curl_slist, ListCleanup> recipients(curl_slist_append(nullptr, to.c_str()));
    // The spool keeps LF line ends; SMTP wants CR LF, and a bare CR or LF in
    // a message put into the spool by hand must not end its DATA early.
    // libcurl doubles a dot that starts a line.
    const std::string wire = internetLineEnds(message);
    std::string_view rest = wire;

    CURL *c = session.handle();
    if (!c)
        return {session.perform(), false};
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(wire.size()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(c, CURLOPT_READDATA, &rest);
    SmtpOutcome outcome{session.perform(), false};
    const std::string &command = session.lastCommand();
    outcome.refusedForGood =
        !outcome.error.empty() && session.replyCode() / 100 == 5 && (command == "RCPT" || command == "DATA");
    return outcome;
}

}  // namespace agentkv
