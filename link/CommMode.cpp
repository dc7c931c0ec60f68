/*
 * Parses the mode part of a port settings string into a CommMode. ParseCommMode drops the device
 * part, turns tabs into blanks, and picks a form: the keyword form if any '=' appears, else the
 * positional form. Both forms pass each value to takeField by its position. A value that fails to
 * parse, a repeated field or a flow-control clash rejects the whole mode.
 */
#include "link/CommMode.h"

#include "link/DecimalDigits.h"
#include "link/LineAddress.h"

#include <QList>

namespace {

std::optional<char> parseParity(QStringView text)
{
    // Only a single letter is allowed; it is upper-cased first, so "e" gives 'E'. 'S' parses here,
    // and whether the port accepts it is decided later.
    if (text.size() != 1)
        return std::nullopt;
    const char letter = static_cast<char>(text.front().toUpper().unicode());
    switch (letter) {
    case 'N':
    case 'O':
    case 'E':
    case 'M':
    case 'S':
        return letter;
    default:
        return std::nullopt;
    }
}

std::optional<int> parseStopBits(QStringView text)
{
    // Stop bits are kept in tenths so that 1.5 fits an int: "1.5" gives 15.
    if (text == u"1")
        return 10;
    if (text == u"1.5")
        return 15;
    if (text == u"2")
        return 20;
    return std::nullopt;
}

std::optional<char> parseSwitch(QStringView text, char on, char off)
{
    if (text.compare(u"on", Qt::CaseInsensitive) == 0)
        return on;
    if (text.compare(u"off", Qt::CaseInsensitive) == 0)
        return off;
    return std::nullopt;
}

std::optional<char> parseRts(QStringView text)
{
    if (text.compare(u"hs", Qt::CaseInsensitive) == 0)
        return 'H';
    return std::nullopt;
}

// Stores a value that parsed; a field named twice or a value that did not
// parse rejects the whole mode.
template <typename T> bool take(std::optional<T> &field, const std::optional<T> &value)
{
    // Example: in "baud=9600 baud=1200", the second take finds the field already set, so it
    // returns false and the mode is rejected.
    if (field || !value)
        return false;
    field = value;
    return true;
}

// Three keywords speak of flow control: a switch left off agrees with any
// other, two that switch on different kinds disagree.
bool takeFlowControl(std::optional<char> &field, const std::optional<char> &value)
{
    if (!value)
        return false;
    // Example: "xon=off octs=on" gives 'N' and then 'H', so the result is 'H'. "xon=on octs=on"
    // gives 'X' and then 'H', which clash and are rejected. "octs=on xon=off" keeps 'H'.
    if (!field || *field == 'N')
        field = value;
    else if (*value != 'N' && *value != *field)
        return false;
    return true;
}

bool takeField(CommMode &mode, int position, QStringView text)
{
    switch (position) {
    case 0:
        return take(mode.baudRate, decimalDigits(text));
    case 1:
        return take(mode.parity, parseParity(text));
    case 2:
        return take(mode.dataBits, decimalDigits(text));
    case 3:
        return take(mode.stopBitsTenths, parseStopBits(text));
    case 4:
        return takeFlowControl(mode.flowControl, parseSwitch(text, 'X', 'N'));
    case 5:
        return takeFlowControl(mode.flowControl, parseSwitch(text, 'H', 'N'));
    case 6:
        return takeFlowControl(mode.flowControl, parseRts(text));
    default:
        return false;
    }
}

int keywordPosition(QStringView keyword)
{
    // Positions 4 to 6 exist only as keywords: flow control has no place in
    // the positional form.
    static constexpr const char16_t *keywords[] = {u"baud", u"parity", u"data", u"stop", u"xon", u"octs", u"rts"};
    // An unknown keyword returns -1, which hits takeField's default case and rejects the mode.
    for (int position = 0; position < 7; ++position)
        if (keyword.compare(QStringView(keywords[position]), Qt::CaseInsensitive) == 0)
            return position;
    return -1;
}

std::optional<CommMode> parseKeywords(QStringView text)
{
    CommMode mode;
    for (const QStringView token : text.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype equals = token.indexOf(u'=');
        // Rejects a token with no '=' and a token with an empty keyword, such as "=9600".
        if (equals <= 0 || !takeField(mode, keywordPosition(token.left(equals)), token.mid(equals + 1)))
            return std::nullopt;
    }
    return mode;
}

std::optional<CommMode> parsePositional(QStringView text)
{
    const QList<QStringView> fields = text.split(u',');
    // Each field takes its place by position. An empty field, as in "9600,,8", fails to parse and
    // rejects the whole mode.
    if (fields.size() > 4)
        return std::nullopt;
    CommMode mode;
    for (int position = 0; position < fields.size(); ++position)
        if (!takeField(mode, position, fields[position].trimmed()))
            return std::nullopt;
    return mode;
}

}  // namespace

std::optional<CommMode> ParseCommMode(QStringView settings)
{
    QString mode;
    if (isNetworkDevice(settings)) {
        // A network line's address has colons of its own; its mode follows the port.
        const std::optional<QString> part = splitPortSettings(settings).mode;
        if (!part)
            return std::nullopt;
        mode = *part;
    } else {
        const qsizetype colon = settings.indexOf(u':');
        // Example: "COM2:9600,N,8,1" gives "9600,N,8,1". Text with no colon is the mode itself.
        mode = (colon < 0 ? settings : settings.mid(colon + 1)).toString();
    }
    // Tabs become blanks so the keyword form, which splits on blanks only, also separates
    // tab-delimited tokens.
    mode.replace(u'\t', u' ');
    const QStringView trimmed = QStringView(mode).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed.contains(u'=') ? parseKeywords(trimmed) : parsePositional(trimmed);
}
