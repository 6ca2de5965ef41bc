/*
 * Starts the app at login by writing, reading and deleting one autostart desktop entry. The file
 * is the only state: isEnabled parses it again at each call, so edits made elsewhere are seen.
 * Writing goes through execValue and then escapeValue, and reading undoes the two layers in
 * reverse with unescapeValue and execProgram. The two directions must stay exact inverses, or an
 * entry just registered would not be recognised as ours.
 */
#include "XdgLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace ParvoxLead {

namespace {

// Characters that force an Exec argument into double quotes.
const QString reservedInExec = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

// The general escapes of a desktop-entry string value.
QString unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // An unknown escape keeps both characters, so \$ is still there for execProgram to
        // unquote.
        default: out += c; out += next; break;
        }
    }
    return out;
}

// Spaces need no \s here: execValue puts an argument that holds one in quotes, so the value has no
// outer space for readEntry to trim away.
QString escapeValue(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c; break;
        }
    }
    return out;
}

// The program an Exec value starts (its first argument), once unquoted.
QString execProgram(const QString& exec)
{
    QString program;
    qsizetype i = 0;
    // Inside quotes a backslash makes the next character literal, so an escaped quote does not end
    // the program. Without quotes the first space or tab ends it.
    if (exec.startsWith(QLatin1Char('"'))) {
        for (i = 1; i < exec.size() && exec.at(i) != QLatin1Char('"'); ++i) {
            if (exec.at(i) == QLatin1Char('\\') && i + 1 < exec.size())
                ++i;
            program += exec.at(i);
        }
    } else {
        for (; i < exec.size() && exec.at(i) != QLatin1Char(' ') && exec.at(i) != QLatin1Char('\t'); ++i)
            program += exec.at(i);
    }
    return program.replace(QLatin1String("%%"), QLatin1String("%"));
}

// The percent sign is doubled because Exec uses it for field codes. Quoting comes before the value
// escapes, so /opt/a$b turns into "/opt/a\$b" and is stored as "/opt/a\\$b"; a single backslash in
// the path ends up as four.
QString execValue(const QString& program)
{
    QString arg = program;
    arg.replace(QLatin1Char('%'), QLatin1String("%%"));
    const bool needsQuotes = std::any_of(arg.cbegin(), arg.cend(), [](QChar c) { return reservedInExec.contains(c); });
    if (needsQuotes) {
        QString quoted;
        for (const QChar c : std::as_const(arg)) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        arg = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return escapeValue(arg);
}

struct Entry {
    std::optional<QString> exec;
    bool hidden = false;
};

// The keys of the [Desktop Entry] group that decide whether the entry is ours and active.
std::optional<Entry> readEntry(const QString& path)
{
    // Only a file that cannot be opened gives nullopt; one without an Exec line gives an Entry
    // whose exec is empty.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Entry entry;
    bool inMainGroup = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header switches this on or off, so an Exec line in an action group
            // further down does not replace the main one.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // The split is at the first equals sign, so later ones stay in the value. When a key is
        // repeated, the last one counts.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // Trimming comes before unescaping, so that a space written as \s at either end survives.
        const QString value = unescapeValue(line.mid(equals + 1).trimmed());
        if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
    }
    return entry;
}

} // namespace

XdgLoginItem::XdgLoginItem(QString entryPath, QString executable)
    : m_entryPath(std::move(entryPath))
    , m_executable(std::move(executable))
{
}

QString XdgLoginItem::defaultEntryPath()
{
    // XDG_CONFIG_HOME counts only as an absolute path.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QLatin1String("/.config");
    return config + QLatin1String("/autostart/parvox-lead.desktop");
}

QString XdgLoginItem::entryPath() const
{
    return m_entryPath.isEmpty() ? defaultEntryPath() : m_entryPath;
}

// registerItem writes this path and isEnabled compares with it as text, so both must get it from
// here.
QString XdgLoginItem::executable() const
{
    const QString path = m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
    return QFileInfo(path).absoluteFilePath();
}

bool XdgLoginItem::isEnabled() const
{
    const std::optional<Entry> entry = readEntry(entryPath());
    // An entry left by a copy of the app that has since moved is stale, not ours.
    return entry && !entry->hidden && entry->exec && execProgram(*entry->exec) == executable();
}

// Returns nullopt on success, else the reason as text. The whole file is replaced, so a
// Hidden=true left in an earlier entry goes away and the item is enabled again.
std::optional<QString> XdgLoginItem::registerItem()
{
    const QString path = entryPath();
    // A failure here shows up, with its reason, when the file is opened below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure leaves the
    // earlier entry intact. commit also reports a failed write, which is why the result of write
    // is not looked at.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QString content = QLatin1String("[Desktop Entry]\n"
                                          "Type=Application\n"
                                          "Name=ParvoxLead\n"
                                          "Exec=")
        + execValue(executable())
        + QLatin1String("\n"
                        "Icon=org.parvox.ParvoxLead\n"
                        "X-GNOME-Autostart-enabled=true\n");
    file.write(content.toUtf8());
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> XdgLoginItem::unregisterItem()
{
    QFile file(entryPath());
    // No file means the item is already off, which counts as success.
    if (!file.exists())
        return std::nullopt;
    if (!file.remove())
        return file.errorString();
    return std::nullopt;
}

} // namespace ParvoxLead
