/*
 * Scans one IMAP folder read-only through a new libcurl session per scan. EXAMINE gives
 * UIDVALIDITY, UID SEARCH lists the unseen, undeleted messages, one more search per header rule
 * finds which UIDs match that rule, and batched UID FETCH of BODYSTRUCTURE gives the part types of
 * UIDs not seen before. Each new UID gets an identifier from context.ids and a kind, kept in
 * m_known across scans, and the current message list goes to publish. Any failing command ends the
 * scan through failed, leaving m_known and m_validity as they were.
 */
#include "agentkv/ImapMailbox.h"

#include "agentkv/Cancellation.h"
#include "agentkv/CurlSession.h"
#include "agentkv/ImapResponses.h"
#include "agentkv/KindRules.h"
#include "agentkv/LibraryLog.h"

#include <set>

namespace agentkv {

namespace {

// Bounds on what one server can make the library hold: UIDs per SEARCH answer, bytes per answer,
// and UIDs per FETCH command so that a command line stays short.
constexpr std::size_t kMaxUids = 1000000;
constexpr std::size_t kMaxAnswerBytes = 64u << 20;
constexpr std::size_t kUidsPerFetch = 200;

struct Answer {
    std::string text;
    bool tooLong = false;
};

size_t collect(char *data, size_t size, size_t count, void *target)
{
    auto *answer = static_cast<Answer *>(target);
    // Returning a count other than the one given makes libcurl abort the transfer; tooLong lets
    // run name the real reason in place of libcurl's own write error.
    if (answer->text.size() + size * count > kMaxAnswerBytes) {
        answer->tooLong = true;
        return 0;
    }
    answer->text.append(data, size * count);
    return size * count;
}

// One command on the session's connection; empty on success, else the reason.
std::string run(CurlSession &session, const std::string &command, std::string &answer)
{
    Answer collected;
    curl_easy_setopt(session.handle(), CURLOPT_CUSTOMREQUEST, command.c_str());
    curl_easy_setopt(session.handle(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(session.handle(), CURLOPT_WRITEDATA, &collected);
    std::string error = session.perform();
    if (collected.tooLong)
        error = "the answer to " + command + " is too long";
    answer = std::move(collected.text);
    return error;
}

// Makes an IMAP quoted string: each backslash and double quote gets a backslash before it, so the
// text inside cannot end the string early.
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

ImapMailbox::ImapMailbox(const ServerConfig &server, const UserConfig &user, const Config &config)
    : Mailbox(user.account.value_or(config.agentUser) + "/" + user.folder)
    , m_server(server)
    , m_account(user.account.value_or(config.agentUser))
    , m_password(user.password.value_or(config.agentPassword))
    , m_folder(user.folder)
{
}

StatePtr ImapMailbox::scan(const ScanContext &context)
{
    // When an earlier mailbox left serverSilent set, this one is not tried and is only reported
    // unread.
    if (context.serverSilent) {
        context.outcome.unread("mailbox " + m_label + ": not tried, the server did not answer");
        return state();
    }
    CurlSession session(m_server, m_account, m_password, context.cancellation, "imap,imaps");
    // A cancelled scan is not reported as a lost mailbox; a silent server is recorded in the
    // context so that later mailboxes skip it.
    const auto failed = [&](const std::string &why) {
        if (!context.cancellation.requested())
            lose(context, why);
        context.serverSilent = context.serverSilent || session.serverSilent();
        return state();
    };
    std::string answer;
    if (std::string error = run(session, "EXAMINE " + quoted(m_folder), answer); !error.empty())
        return failed(error);
    const std::optional<std::uint32_t> validity = uidValidityOf(answer);
    if (!validity)
        return failed("the server gave no UIDVALIDITY");
    if (std::string error = run(session, "UID SEARCH UNSEEN UNDELETED", answer); !error.empty())
        return failed(error);
    const std::optional<std::vector<std::uint32_t>> uids = searchResultOf(answer, kMaxUids);
    if (!uids)
        return failed("the server answered no SEARCH");

    // Header rules are the server's to test: one search per rule.
    std::map<const KindRule *, std::set<std::uint32_t>> withHeader;
    for (const KindRule &rule : context.kinds.rules()) {
        if (!rule.byHeader)
            continue;
        const std::string search =
            "UID SEARCH UNSEEN UNDELETED HEADER " + quoted(rule.header) + " " + quoted(rule.headerValue);
        if (std::string error = run(session, search, answer); !error.empty())
            return failed(error);
        const std::optional<std::vector<std::uint32_t>> found = searchResultOf(answer, kMaxUids);
        withHeader[&rule] = found ? std::set<std::uint32_t>(found->begin(), found->end()) : std::set<std::uint32_t>();
    }

    // The first scan has no validity to compare, so it is never a renumbering; a changed one
    // discards every UID mapping, and every message gets a new identifier and kind.
    const bool renumbered = m_validity && *m_validity != *validity;
    std::map<std::uint32_t, Known> known = renumbered ? std::map<std::uint32_t, Known>() : m_known;
    std::vector<std::uint32_t> fresh;
    for (const std::uint32_t uid : *uids)
        if (!known.count(uid))
            fresh.push_back(uid);
    // Only UIDs not already known are fetched: 450 fresh UIDs take three FETCH commands of 200,
    // 200 and 50.
    for (std::size_t at = 0; at < fresh.size(); at += kUidsPerFetch) {
        std::string set;
        for (std::size_t i = at; i < fresh.size() && i < at + kUidsPerFetch; ++i) {
            if (!set.empty())
                set += ',';
            set += std::to_string(fresh[i]);
        }
        if (std::string error = run(session, "UID FETCH " + set + " (UID BODYSTRUCTURE)", answer); !error.empty())
            return failed(error);
        const std::map<std::uint32_t, PartTypes> structures = bodyStructuresOf(answer);
        for (std::size_t i = at; i < fresh.size() && i < at + kUidsPerFetch; ++i) {
            const std::uint32_t uid = fresh[i];
            const auto parts = structures.find(uid);
            char kind = context.kinds.textKind();
            // A message missing from the parsed answer, for example one with too many parts, still
            // gets the text kind so that it is counted.
            if (parts == structures.end())
                context.log.error("mailbox " + m_label + ": message UID " + std::to_string(uid) +
                                  " has no structure readable within the limits; it counts as kind " + kind);
            else
                kind = context.kinds.decide(
                    parts->second, [&](const KindRule &rule) { return withHeader[&rule].count(uid) > 0; });
            known[uid] = Known{context.ids.next(), kind};
        }
    }

    // Rebuilt from this SEARCH result alone, so UIDs that became seen or deleted drop out; each
    // current UID is in known, because every fresh one was added above.
    std::map<std::uint32_t, Known> counting;
    for (const std::uint32_t uid : *uids)
        counting[uid] = known[uid];
    std::vector<MessageRef> messages;
    // The map is ordered by UID, so the messages are published in ascending UID order.
    for (const auto &[uid, k] : counting)
        messages.push_back({k.id, k.kind});
    if (renumbered)
        context.log.info("mailbox " + m_label + ": UIDVALIDITY changed");
    // Reached only after every command succeeded, so a failed scan keeps the previous mapping and
    // validity.
    m_known = std::move(counting);
    m_validity = validity;
    return publish(std::move(messages), renumbered, context);
}

}  // namespace agentkv
