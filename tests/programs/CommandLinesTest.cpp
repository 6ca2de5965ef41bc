// Every program answers --help and --version in French with no display at all, ends with code 2
// on a wrong option, and says in French that it has no display instead of aborting.
#include "HeadlessRoad.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// QT_QPA_PLATFORM goes too, since a value such as "offscreen" would let a window program start
// with no display. LC_ALL overrides the other locale settings, so the French text cannot come from
// the user's language, and UTF-8 carries its accents.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

// parvox-talk is tested only when it was built; the other three are required.
QStringList programs()
{
    QStringList names{QStringLiteral("parvox"), QStringLiteral("parvox-lead"), QStringLiteral("parvox-gallery")};
    if (QFileInfo::exists(ParvoxTest::builtProgram(QStringLiteral("parvox-talk"))))
        names += QStringLiteral("parvox-talk");
    return names;
}

TEST(ProgramCommandLines, HelpAndVersionNeedNoDisplay)
{
    for (const QString& name : programs()) {
        SCOPED_TRACE(name.toStdString());
        const QString program = ParvoxTest::builtProgram(name);
        const ParvoxTest::ClientResult help = ParvoxTest::runClient(program, {QStringLiteral("--help")}, withoutDisplay());
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage : ")) || help.out.startsWith(QStringLiteral("Utilisation : ")))
            << help.out.toStdString();
        // This is the typographic apostrophe, U+2019, not the ASCII one.
        EXPECT_TRUE(help.out.contains(u'’')) << "French, with its apostrophe";
        // Exact, so a warning from a library about the missing display fails it too.
        EXPECT_EQ(help.err, QString());

        const ParvoxTest::ClientResult version = ParvoxTest::runClient(program, {QStringLiteral("--version")}, withoutDisplay());
        EXPECT_EQ(version.exitCode, 0);
        // PARVOX_VERSION is a string literal that the compiler joins with its neighbours, so the
        // output must be the name, a space, the version and one newline.
        EXPECT_EQ(version.out, name + QStringLiteral(" " PARVOX_VERSION "\n"));
    }
}

// The man page of each window program names every option its help names.
TEST(ProgramCommandLines, ManPagesNameEveryOption)
{
    for (const QString& name : {QStringLiteral("parvox-lead"), QStringLiteral("parvox-talk")}) {
        if (!programs().contains(name))
            continue;
        SCOPED_TRACE(name.toStdString());
        QFile file(qEnvironmentVariable("PARVOX_SOURCE_DIR") + QStringLiteral("/resources/man/") + name + QStringLiteral(".1"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The page writes dashes as "\-", so they are turned back before the names from the help
        // are looked up.
        const QString page = QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        const QString help = ParvoxTest::runClient(ParvoxTest::builtProgram(name), {QStringLiteral("--help")}, withoutDisplay()).out;
        const QRegularExpression option(QStringLiteral(R"(--[a-z][a-z-]*)"));
        int options = 0;
        for (const QRegularExpressionMatch& match : option.globalMatch(help)) {
            ++options;
            EXPECT_TRUE(page.contains(match.captured())) << match.captured().toStdString();
        }
        // Without a minimum, a help text that was empty or named no options would pass the loop
        // with nothing checked.
        EXPECT_GT(options, 2);
    }
}

TEST(ProgramCommandLines, AWrongOptionEndsWithCode2InOneFrenchLine)
{
    for (const QString& name : programs()) {
        SCOPED_TRACE(name.toStdString());
        const ParvoxTest::ClientResult wrong =
            ParvoxTest::runClient(ParvoxTest::builtProgram(name), {QStringLiteral("--frobnicate")}, withoutDisplay());
        EXPECT_EQ(wrong.exitCode, 2);
        // Standard output stays empty, so a script that reads it never takes the error for a
        // result.
        EXPECT_EQ(wrong.out, QString());
        EXPECT_TRUE(wrong.err.startsWith(name + QStringLiteral(" : "))) << wrong.err.toStdString();
        EXPECT_TRUE(wrong.err.contains(QStringLiteral("--frobnicate")));
    }
    // A value that cannot be one is a wrong option too.
    if (programs().contains(QStringLiteral("parvox-talk"))) {
        // "grand" is no pair of numbers: the option is known but its value is refused, with the
        // same code 2.
        const ParvoxTest::ClientResult size = ParvoxTest::runClient(
            ParvoxTest::builtProgram(QStringLiteral("parvox-talk")), {QStringLiteral("--size"), QStringLiteral("grand")}, withoutDisplay());
        EXPECT_EQ(size.exitCode, 2);
        EXPECT_TRUE(size.err.contains(QStringLiteral("--size attend une largeur et une hauteur"))) << size.err.toStdString();
    }
}

TEST(ProgramCommandLines, WindowProgramsSayTheyHaveNoDisplay)
{
    QProcessEnvironment unreachable = withoutDisplay();
    // Covers a DISPLAY that is set but leads to no server, besides the one that is not set at all.
    // Both must end the same way.
    unreachable.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    for (const QString& name : {QStringLiteral("parvox-gallery"), QStringLiteral("parvox-talk")}) {
        if (!programs().contains(name))
            continue;
        for (const QProcessEnvironment& environment : {withoutDisplay(), unreachable}) {
            SCOPED_TRACE((name + u' ' + environment.value(QStringLiteral("DISPLAY"))).toStdString());
            const ParvoxTest::ClientResult run = ParvoxTest::runClient(ParvoxTest::builtProgram(name), {}, environment);
            // Code 1 keeps a missing display apart from a wrong option, which gives 2.
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            // The whole of standard error is compared, so the toolkit's own messages must not
            // appear beside this line.
            EXPECT_EQ(run.err, name + QStringLiteral(" : aucun écran trouvé (ni DISPLAY ni WAYLAND_DISPLAY utilisable).\n"));
        }
    }
}

} // namespace
