#include "core/KnownKeys.h"

#include "common/ProfileFile.h"

#include <algorithm>
#include <vector>

namespace {

// Edits (a letter left out, added, changed or two swapped) between two
// names, without regard to case.
int editDistance(const QString &a, const QString &b)
{
    const QString x = a.toLower();
    const QString y = b.toLower();
    const qsizetype n = x.size();
    const qsizetype m = y.size();
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i)
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
            int best = std::min({d[size_t(i - 1)][size_t(j)] + 1, d[size_t(i)][size_t(j - 1)] + 1,
                d[size_t(i - 1)][size_t(j - 1)] + cost});
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                best = std::min(best, d[size_t(i - 2)][size_t(j - 2)] + 1);
            d[size_t(i)][size_t(j)] = best;
        }
    return d[size_t(n)][size_t(m)];
}

// The known key the name is most likely a typing error of, if any is close.
QString likelyMeant(const QString &name, const QStringList &keys)
{
    // Names of a hundred letters are no typing error of a key.
    if (name.size() > 64)
        return {};
    QString best;
    int bestDistance = 3;
    for (const QString &key : keys) {
        const int distance = editDistance(name, key);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = key;
        }
    }
    return best;
}

}  // namespace

bool holdsKnownSection(const ProfileFile &profile, const QList<KnownSection> &sections)
{
    const QStringList present = profile.sectionNames();
    return std::any_of(sections.begin(), sections.end(),
        [&](const KnownSection &section) { return present.contains(section.name, Qt::CaseInsensitive); });
}

QList<LogEvent> unknownKeyProblems(const ProfileFile &profile, const QList<KnownSection> &sections)
{
    // A file of another program's keys must not fill the log.
    constexpr int MostNamed = 10;
    constexpr int LongestName = 64;
    QList<LogEvent> problems;
    int unknown = 0;
    for (const KnownSection &section : sections) {
        for (const QString &name : profile.keyNames(section.name)) {
            if (section.keys.contains(name, Qt::CaseInsensitive) || ++unknown > MostNamed)
                continue;
            const QString shown = name.size() > LongestName ? name.left(LongestName) + u'…' : name;
            if (const QString meant = likelyMeant(name, section.keys); !meant.isEmpty())
                problems << LogEvent(Event::UnknownKeyMeant, {section.name, shown, meant});
            else
                problems << LogEvent(Event::UnknownKey, {section.name, shown});
        }
    }
    if (unknown > MostNamed)
        problems << LogEvent(Event::UnknownKeysMore, {qint64(unknown - MostNamed)});
    return problems;
}
