// parvox-lead's command line, with and without a display: what it prints and how it ends.

#include "DesktopSession.h"
#include "FakeBundle.h"

#include <gtest/gtest.h>

using namespace ParvoxTest;

namespace {

// The three values differ only in DISPLAY: none leaves it unset because
// DesktopSession::environment() strips it, unreachable sets a display number, and xvfb uses the
// one VirtualDisplay obtained.
enum class Screen { none, unreachable, xvfb };

// Each row runs the installed app to its end and checks exit code, standard output and standard
// error together. The bundle and the Xvfb server are shared by the rows, while the session is made
// anew for each.
TEST(CommandLineTest, AnswersWithAndWithoutADisplay)
{
    FakeBundle bundle;
    const QString app = bundle.install(builtApp());
    VirtualDisplay xvfb;
    const QString usage = QStringLiteral("Usage : parvox-lead [--headless [--json]] [--help] [--version]");
    const struct {
        const char* name;
        QStringList arguments;
        Screen screen;
        int exitCode;
        QString out; // a line that starts so, or nothing at all when empty
        QString err; // contained in standard error, which is one line then
    } cases[] = {
        {"help, no display", {"--help"}, Screen::none, 0, usage, {}},
        {"help, X display", {"--help"}, Screen::xvfb, 0, usage, {}},
        {"short help", {"-h"}, Screen::none, 0, usage, {}},
        {"help before headless", {"--headless", "--help"}, Screen::none, 0, usage, {}},
        {"version, no display", {"--version"}, Screen::none, 0, "parvox-lead " PARVOX_VERSION, {}},
        {"version, X display", {"--version"}, Screen::xvfb, 0, "parvox-lead " PARVOX_VERSION, {}},
        {"unknown option, no display", {"--bogus"}, Screen::none, 2, {}, "option inconnue « --bogus ». " + usage},
        {"unknown option, X display", {"--bogus"}, Screen::xvfb, 2, {}, "option inconnue « --bogus »"},
        {"unknown short option", {"-x", "--headless"}, Screen::none, 2, {}, "option inconnue « -x »"},
        {"stray argument", {"serveur"}, Screen::none, 2, {}, "argument inattendu « serveur »"},
        {"json without headless", {"--json"}, Screen::xvfb, 2, {}, "--json ne va qu’avec --headless"},
        {"window, no display", {}, Screen::none, 1, {}, "aucun écran trouvé"},
        {"window, display unreachable", {}, Screen::unreachable, 1, {}, "lancez « parvox-lead --headless »"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without Xvfb only the rows that need it are skipped, with a printed note; the others
        // still run, so the test keeps its value on a machine with no X server.
        if (c.screen == Screen::xvfb && xvfb.display().isEmpty()) {
            std::printf("(sans Xvfb : « %s » sauté)\n", c.name);
            continue;
        }
        // A new session per row gives a new HOME, bus and port, so no state left by the row before
        // can change the answer.
        DesktopSession session;
        QProcessEnvironment environment = session.environment();
        if (c.screen == Screen::xvfb)
            environment.insert("DISPLAY", xvfb.display());
        // DISPLAY is set here, so the app has to fail at connecting, a different path from the row
        // where the variable is missing altogether.
        if (c.screen == Screen::unreachable)
            environment.insert("DISPLAY", ":65000");
        const Finished run = runToEnd(app, c.arguments, environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << "an abort or a hang reads -1; stderr: " << run.err.toStdString();
        // An empty expectation means strictly no output. Otherwise a prefix is enough, so the
        // version row accepts the newline that follows the number.
        if (c.out.isEmpty())
            EXPECT_EQ(run.out, QString());
        else
            EXPECT_TRUE(run.out.startsWith(c.out)) << run.out.toStdString();
        if (c.err.isEmpty()) {
            EXPECT_EQ(run.err, QString());
        } else {
            // The newline count holds the message to a single line: for --bogus the complaint and
            // the usage text have to share it, as "option inconnue « --bogus ». Usage : …".
            EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
            EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        }
        EXPECT_TRUE(bundle.launches().isEmpty()) << "no server was started";
    }
}

TEST(CommandLineTest, HeadlessRunsWithOrWithoutADisplay)
{
    VirtualDisplay xvfb;
    for (const bool withDisplay : {false, true}) {
        SCOPED_TRACE(withDisplay ? "X display" : "no display");
        if (withDisplay && xvfb.display().isEmpty()) {
            std::printf("(sans Xvfb : cas avec écran sauté)\n");
            continue;
        }
        // Made inside the loop, so that the count of one launch at the end covers this pass alone.
        FakeBundle bundle;
        DesktopSession session;
        QProcessEnvironment environment = session.environment();
        if (withDisplay)
            environment.insert("DISPLAY", xvfb.display());
        auto app = session.start(bundle.install(builtApp()), {"--headless"}, environment);
        // waitForLine gives an empty string on timeout or when the app ends early, so a non-empty
        // result proves the state line was printed.
        EXPECT_FALSE(app->waitForLine([](const QString& l) { return l == QStringLiteral("État du serveur : Serveur intégré actif"); }).isEmpty())
            << app->output().toStdString() << app->errors().toStdString();
        // The headless app takes commands on standard input; quitting this way must give a normal
        // exit with code 0, which a signal would not show.
        app->write("quit\n");
        ASSERT_TRUE(app->waitForExit());
        EXPECT_EQ(app->process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app->process().exitCode(), 0);
        EXPECT_EQ(bundle.launches().size(), 1);
    }
}

} // namespace
