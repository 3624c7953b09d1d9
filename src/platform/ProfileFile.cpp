#include "platform/ProfileFile.h"

#include "platform/LeadingNumber.h"
#include "platform/SafeFile.h"

#include <QFile>

#include <optional>

namespace talvoris::platform {

namespace {

// A settings file is a few hundred bytes; anything far beyond is not ours and
// is treated as unreadable rather than loaded into memory.
constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file;
    if (!SafeFile::openForReading(file, path))
        return std::nullopt;
    if (file.size() > MaxFileSize)
        return std::nullopt;
    // Read in pieces: a single read of the cap would reserve the whole cap.
    QByteArray data;
    char piece[16384];
    for (;;) {
        const qint64 n = file.read(piece, sizeof piece);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (data.size() + n > MaxFileSize)
            return std::nullopt;
        data.append(piece, qsizetype(n));
    }
    return data;
}

QString lineText(const QByteArray &line)
{
    QByteArray l = line;
    if (l.endsWith('\r'))
        l.chop(1);
    return QString::fromUtf8(l).trimmed();
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<QString> sectionName(const QString &text)
{
    if (!text.startsWith(u'['))
        return std::nullopt;
    const int close = text.indexOf(u']');
    return (close < 0 ? text.mid(1) : text.mid(1, close - 1)).trimmed();
}

struct KeyLine
{
    QString key;
    QString value;
};

std::optional<KeyLine> keyLine(const QString &text)
{
    const int eq = text.indexOf(u'=');
    if (eq < 0 || text.startsWith(u';'))
        return std::nullopt;
    KeyLine kl{text.left(eq).trimmed(), text.mid(eq + 1).trimmed()};
    // A value wrapped in matching quotes is read without them.
    if (kl.value.size() >= 2 && (kl.value.front() == u'"' || kl.value.front() == u'\'') &&
        kl.value.back() == kl.value.front())
        kl.value = kl.value.mid(1, kl.value.size() - 2);
    return kl;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key lives in the file: the line index of its section header and of the key line.
struct Location
{
    int sectionLine = -1;
    int lastLineOfSection = -1; // last non-empty line inside the section
    int keyLine = -1;
    QString value;
};

Location locate(const QList<QByteArray> &lines, const QString &section, const QString &key)
{
    Location loc;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString text = lineText(lines[i]);
        if (const auto name = sectionName(text)) {
            if (inSection)
                break; // only the first section of that name counts
            inSection = sameName(*name, section);
            if (inSection) {
                loc.sectionLine = i;
                loc.lastLineOfSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!text.isEmpty())
            loc.lastLineOfSection = i;
        if (const auto kl = keyLine(text); kl && sameName(kl->key, key)) {
            loc.keyLine = i;
            loc.value = kl->value;
            return loc;
        }
    }
    return loc;
}

std::optional<QString> readValue(const QString &file, const QString &section, const QString &key)
{
    const auto data = readWholeFile(file);
    if (!data)
        return std::nullopt;
    const Location loc = locate(data->split('\n'), section, key);
    if (loc.keyLine < 0)
        return std::nullopt;
    return loc.value;
}

} // namespace

namespace ProfileFile {

QString readText(const QString &file, const QString &section, const QString &key,
                 const QString &defaultValue)
{
    return readValue(file, section, key).value_or(defaultValue).left(MaxTextLength);
}

int readInt(const QString &file, const QString &section, const QString &key, int defaultValue)
{
    const auto value = readValue(file, section, key);
    // The value is trimmed already; inside quotes any white space Qt knows
    // may still stand before the number.
    return value ? leadingNumber(*value, LeadingSpace::Unicode) : defaultValue;
}

QString sanitizedValue(const QString &value)
{
    QString out = value;
    for (QChar &c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    }
    return out;
}

bool writeText(const QString &file, const QString &section, const QString &key,
               const QString &value)
{
    return writeTexts(file, section, {{key, value}});
}

bool writeTexts(const QString &file, const QString &section,
                const QList<QPair<QString, QString>> &values)
{
    QByteArray data;
    const bool existed = QFile::exists(file);
    if (existed) {
        const auto existing = readWholeFile(file);
        if (!existing)
            return false; // never replace a file we could not read
        data = *existing;
    }
    const QByteArray cr = data.contains("\r\n") ? QByteArray("\r") : QByteArray();
    QList<QByteArray> lines = data.isEmpty() ? QList<QByteArray>() : data.split('\n');
    // split() leaves an empty last element after a final line end; set it aside.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();

    for (const auto &[key, value] : values) {
        const QByteArray newLine = (key + u'=' + sanitizedValue(value)).toUtf8() + cr;
        const Location loc = locate(lines, section, key);
        if (loc.keyLine >= 0) {
            lines[loc.keyLine] = newLine;
        } else if (loc.sectionLine >= 0) {
            lines.insert(loc.lastLineOfSection + 1, newLine);
        } else {
            lines.append((u'[' + section + u']').toUtf8() + cr);
            lines.append(newLine);
        }
    }

    QByteArray result = lines.join('\n');
    result += '\n';
    if (existed && result == data)
        return true; // nothing changed: spare the disk a rewrite
    return SafeFile::replaceContents(file, result);
}

} // namespace ProfileFile

} // namespace talvoris::platform
