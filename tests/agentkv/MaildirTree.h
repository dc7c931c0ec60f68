#pragma once

#include "Files.h"

#include <string>

// Messages as mail clients and servers leave them in a Maildir.
namespace mail {

inline std::string plain(const std::string &extraHeaders = {})
{
    return "From: Petr <petr@example.org>\nTo: recepce@example.org\nSubject: Ahoj\n" + extraHeaders +
           "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\nDobrý den.\n";
}

// A multipart message with a text part and an attachment of the given type.
inline std::string withAttachment(const std::string &type)
{
    return "From: ustredna@example.org\nTo: recepce@example.org\nSubject: Zprava\nMIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\n\n"
           "--b1\nContent-Type: text/plain\n\nSee the attachment.\n"
           "--b1\nContent-Type: " +
           type +
           "\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"a\"\n\nAAECAwQF\n"
           "--b1--\n";
}

inline std::string singlePart(const std::string &type)
{
    return "From: ustredna@example.org\nSubject: x\nMIME-Version: 1.0\nContent-Type: " + type +
           "\nContent-Transfer-Encoding: base64\n\nAAECAwQF\n";
}

}  // namespace mail

// One user's Maildir in a test tree.
class Maildir {
public:
    explicit Maildir(fs::path path)
        : m_path(std::move(path))
    {
        for (const char *folder : {"tmp", "new", "cur"})
            fs::create_directories(m_path / folder);
    }

    fs::path path() const { return m_path; }

    // Delivered as a server does: written in tmp/, then moved into new/.
    std::string deliver(const std::string &message)
    {
        ++m_count;
        const std::string name = std::to_string(1700000000 + m_count) + ".M" + std::to_string(m_count) + ".test";
        writeFile(m_path / "tmp" / name, message);
        fs::rename(m_path / "tmp" / name, m_path / "new" / name);
        return name;
    }

    // Moved to cur/ with the given flags, as a mail client does on reading.
    void flag(const std::string &name, const std::string &flags)
    {
        fs::path from = m_path / "new" / name;
        if (!fs::exists(from))
            for (const auto &entry : fs::directory_iterator(m_path / "cur"))
                if (entry.path().filename().string().rfind(name, 0) == 0)
                    from = entry.path();
        fs::rename(from, m_path / "cur" / (name + ":2," + flags));
    }

    void remove(const std::string &name)
    {
        fs::remove(m_path / "new" / name);
        for (const auto &entry : fs::directory_iterator(m_path / "cur"))
            if (entry.path().filename().string().rfind(name, 0) == 0)
                fs::remove(entry.path());
    }

private:
    fs::path m_path;
    int m_count = 0;
};
