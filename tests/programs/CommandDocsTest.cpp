// The man page and the bash completion against the command table: every command, group and
// option the client accepts is in both, and neither offers a command it does not have.
#include "Commands.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using ParvoxCli::Command;
using ParvoxCli::commands;

namespace {

// Gives an empty string when the file cannot be opened. The man page then has no entries, and the
// test stops at its first assertion.
QString source(const QString& relative)
{
    QFile file(qEnvironmentVariable("PARVOX_SOURCE_DIR") + u'/' + relative);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Options and flags are kept apart in the table, but the documents write both with two dashes, so
// they are checked alike.
QStringList optionsOf(const Command& command)
{
    QStringList names;
    for (const QString& name : command.options + command.flags)
        names += QStringLiteral("--") + name;
    return names;
}

// Each ".TP" entry of the page as plain text: its heading line, then the paragraph under it.
struct ManEntry {
    QString heading;
    QString text;
};

// Undoes the roff escapes first, so that names compare as plain text, then takes a slice of lines
// for each ".TP", up to the next ".TP" or ".SH".
QList<ManEntry> manEntries()
{
    QString page = source(QStringLiteral("resources/man/parvox.1"));
    page.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    // Drops the font switches: "\fBpair\fR" becomes "pair". Left in, they would stand inside
    // headings and option names and break the comparisons.
    page.remove(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")));
    QList<ManEntry> entries;
    const QStringList lines = page.split(u'\n');
    // The bound keeps a heading line available after each ".TP"; one on the very last line is
    // ignored.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != QLatin1String(".TP"))
            continue;
        ManEntry entry;
        // ".BI "pair " lien" reads "pair lien".
        entry.heading = QString(lines[i + 1]).remove(QRegularExpression(QStringLiteral(R"(^\.[A-Z]+ )"))).remove(u'"');
        // Starts at the heading line, so an option named only there counts as documented too.
        for (qsizetype j = i + 1; j < lines.size() && !lines[j].startsWith(QLatin1String(".TP"))
                                  && !lines[j].startsWith(QLatin1String(".SH"));
             ++j)
            entry.text += lines[j] + u'\n';
        entries += entry;
    }
    return entries;
}

// What the completion offers for the words typed so far, the last one being completed.
QStringList completion(const QStringList& words)
{
    // The quotes keep an empty word as an array element, which stands for a cursor after a space.
    // A word must not contain a single quote itself.
    QStringList quoted;
    for (const QString& word : words)
        quoted += u'\'' + word + u'\'';
    // In the script "$1" is the completion file, as the "bash" before it fills "$0". Since
    // "parvox" is word 0, the number of words is the index of the last one: {"pair", ""} gives
    // (parvox 'pair' '') and COMP_CWORD=2.
    QProcess bash;
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("source \"$1\"; COMP_WORDS=(parvox %1); COMP_CWORD=%2; _parvox; printf '%s\\n' \"${COMPREPLY[@]}\"")
                    .arg(quoted.join(u' '))
                    .arg(words.size()),
                QStringLiteral("bash"),
                qEnvironmentVariable("PARVOX_SOURCE_DIR") + QStringLiteral("/resources/completion/parvox")});
    bash.waitForFinished();
    // With no candidates printf still writes one empty line, which SkipEmptyParts removes.
    return QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Commands that share a first word count once, in the order of the table.
QStringList firstWords()
{
    QStringList words;
    for (const Command& command : commands())
        if (const QString first = command.name.section(u' ', 0, 0); !words.contains(first))
            words += first;
    return words;
}

TEST(CommandDocs, TheManPageHasAnEntryForEveryCommandAndOption)
{
    const QList<ManEntry> entries = manEntries();
    ASSERT_FALSE(entries.isEmpty());
    for (const Command& command : commands()) {
        SCOPED_TRACE(command.name.toStdString());
        // A command may have several entries, one for each form of its arguments, so their texts
        // are joined before its options are looked for.
        QString entriesText;
        for (const ManEntry& entry : entries)
            if (entry.heading == command.name || entry.heading.startsWith(command.name + u' '))
                entriesText += entry.text;
        EXPECT_FALSE(entriesText.isEmpty()) << "no entry for the command";
        for (const QString& option : optionsOf(command))
            EXPECT_TRUE(entriesText.contains(option)) << option.toStdString();
    }
    // The link on standard input, which keeps its secret out of other users' sight.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const ManEntry& e) { return e.heading == u"pair -"; }));

    // Nothing the client does not know, and its own options.
    QStringList known = firstWords() + QStringList{QStringLiteral("help")};
    for (const ManEntry& entry : entries) {
        const QString word = entry.heading.section(u' ', 0, 0);
        // Headings that begin with a dash or a tilde are options and paths in the home, not
        // commands.
        if (!word.startsWith(u'-') && !word.startsWith(u'~'))
            EXPECT_TRUE(known.contains(word)) << entry.heading.toStdString();
    }
    // Read again unprocessed, so the dashes searched for here still carry their backslashes.
    const QString page = source(QStringLiteral("resources/man/parvox.1"));
    for (const char* option : {"\\-\\-json", "\\-\\-help", "\\-\\-version", "\\-\\-insecure\\-storage"})
        EXPECT_TRUE(page.contains(QLatin1String(option))) << option;
}

TEST(CommandDocs, TheCompletionOffersEveryCommandAndOption)
{
    // A single empty word is the cursor right after "parvox ".
    const QStringList top = completion({QString()});
    for (const QString& word : firstWords() + QStringList{"help", "--json", "--help", "--version"})
        EXPECT_TRUE(top.contains(word)) << word.toStdString();
    for (const QString& word : top)
        EXPECT_TRUE(word.startsWith(u'-') || word == u"help" || firstWords().contains(word)) << word.toStdString();

    for (const Command& command : commands()) {
        SCOPED_TRACE(command.name.toStdString());
        const QStringList words = command.name.split(u' ');
        if (words.size() == 2)
            EXPECT_TRUE(completion({words[0], QString()}).contains(words[1]));
        // Two dashes as the word being typed ask for the options. They are compared in both
        // directions, so a missing one and a surplus one both fail.
        const QStringList offered = completion(words + QStringList{QStringLiteral("--")});
        for (const QString& option : optionsOf(command))
            EXPECT_TRUE(offered.contains(option)) << option.toStdString();
        for (const QString& option : offered)
            EXPECT_TRUE(optionsOf(command).contains(option)) << "not an option of the command: " << option.toStdString();
    }
    EXPECT_TRUE(completion({QStringLiteral("pair"), QString()}).contains(QStringLiteral("-")));
    // "help" takes a command as its argument, so command names are offered after it.
    EXPECT_TRUE(completion({QStringLiteral("help"), QString()}).contains(QStringLiteral("push")));
}

} // namespace
