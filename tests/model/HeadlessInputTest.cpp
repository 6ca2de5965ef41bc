// What the headless front end does with each line it reads, and what it prints.
#include "ModelFixtures.h"

#include "headless/HeadlessFrontEnd.h"
#include "model/MacModel.h"

#include "FakeHttpServer.h"
#include "ModelStage.h"
#include "RunTask.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace ParvoxLead;

namespace {

// Returns what was written since the last call and empties the file, so each check sees its own
// output alone.
QString readBack(FILE* file)
{
    fflush(file);
    rewind(file);
    QByteArray bytes;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, qsizetype(n));
    // The position goes back to the start before the cut: a later write at the old offset would
    // leave a gap of zero bytes in front of it.
    rewind(file);
    (void)!ftruncate(fileno(file), 0);
    return QString::fromUtf8(bytes);
}

// A front end on a model fed by hand: the stage gives the model its lists, the tests pass lines
// through execute() or receive(), and two temporary files take the place of the terminal's output
// and error streams. The front end is built on the model, so it is declared after it and destroyed
// first.
class HeadlessInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        model = std::make_unique<MacModel>(ParvoxTest::modelOptions(server.port(), home.path()));
        stage.attach(*model);
        stage.bots({Bot{"echo", "répète", false}});
        stage.channels({Channel{QString("c1"), "Ancien", "parti"}});
        // The name carries a line break, a copy of a heading and a terminal title sequence, so the
        // lists hold text to escape from the start.
        stage.devices({Device{"d1", "Téléphone\n  Appareils (0) :\x1b]0;titre\x07", "ios", "t", std::nullopt, std::nullopt}});
        front = std::make_unique<HeadlessFrontEnd>(*model, HeadlessFrontEnd::Format::text, out, -1);
        front->setErrorOutput(errors);
        // The constructor already prints; dropping that lets a test start from an empty file.
        readBack(out);
    }
    void TearDown() override
    {
        fclose(out);
        fclose(errors);
    }

    ParvoxTest::TempHome home;
    ParvoxTest::FakeHttpServer server;
    ParvoxTest::ModelStage stage{server};
    std::unique_ptr<MacModel> model;
    std::unique_ptr<HeadlessFrontEnd> front;
    FILE* out = tmpfile();
    FILE* errors = tmpfile();
};

} // namespace

TEST_F(HeadlessInputTest, RefusalsSayWhatIsWrong)
{
    // `channel on` counts its one word as the switch and misses the name, while `channel echo` has
    // the name and misses the switch. `parti` is no bot but has a channel from SetUp, which is
    // enough for `off`.
    const struct {
        const char* line;
        const char* error; // empty: accepted, sent to the server
    } cases[] = {
        {"revoke", "Il manque l’identifiant de l’appareil : revoke <id>"},
        {"revoke nope", "Appareil inconnu : nope"},
        {"channel", "Il manque le nom du bot : channel <nom du bot> on|off"},
        {"channel on", "Il manque le nom du bot : channel <nom du bot> on|off"},
        {"channel echo", "Il manque « on » ou « off » : channel <nom du bot> on|off"},
        {"channel nosuchbot on", "Bot inconnu : nosuchbot (voir la liste des bots)"},
        {"channel nosuchbot off", "Bot inconnu : nosuchbot (voir la liste des bots)"},
        {"channel echo on", ""},
        {"channel parti off", ""}, // its bot left bots.json, its channel can still go
        {"hello\x1b[2J", "Commande inconnue : hello\\u{1b}[2J (commandes : refresh, pair, revoke <id>, channel <bot> on|off, login, quit)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this the request of an earlier accepted line would satisfy the wait below.
        server.clearRequests();
        front->execute(QString::fromUtf8(c.line));
        // The model judges a command in its turn, after the ones before it.
        QString printed;
        if (*c.error == '\0') {
            EXPECT_TRUE(ParvoxTest::waitUntil([&] { return server.requestCount() > 0; }));
            EXPECT_EQ(server.lastRequest().path, "/internal/channels");
            EXPECT_EQ(readBack(errors), "");
        } else {
            // readBack() empties the file at each poll, so its result is gathered in `printed`, or
            // it would be lost to the check after the wait.
            EXPECT_TRUE(ParvoxTest::waitUntil([&] { return !(printed += readBack(errors)).isEmpty(); }));
            EXPECT_EQ(printed, QString::fromUtf8(c.error) + "\n");
        }
    }
}

TEST_F(HeadlessInputTest, TextFromTheServerReachesTheTerminalEscaped)
{
    stage.actionError(QString("Échec\x1b]52;c;Y2xpcA==\x07"));
    stage.devices({Device{"d2", "Tél\r\n  Appareils (0) :", "ios", "t", std::nullopt, std::nullopt}});
    const QString printed = readBack(out);
    EXPECT_FALSE(printed.contains(QChar(0x1b)));
    EXPECT_FALSE(printed.contains(QChar(0x07)));
    EXPECT_TRUE(printed.contains("Erreur : Échec\\u{1b}]52;c;Y2xpcA==\\u{7}"));
    EXPECT_TRUE(printed.contains("Appareils (1) :\n  Tél\\u{d}\\n  Appareils (0) : · ios"));

    // A right-to-left override would show "facture‮gnp.exe" as "factureexe.png".
    stage.devices({Device{"d3", QString::fromUtf8("facture\u202Egnp.exe"), "ios", "t", std::nullopt, std::nullopt}});
    const QString reordered = readBack(out);
    EXPECT_FALSE(reordered.contains(QChar(0x202e)));
    EXPECT_TRUE(reordered.contains("facture\\u{202e}gnp.exe"));
}

TEST_F(HeadlessInputTest, ALineOverTheLimitIsRefusedAndNotKept)
{
    const QByteArray chunk(16 * 1024, 'x');
    // Four chunks make exactly 64 KiB and the fifth passes the limit; the last two must not repeat
    // the refusal.
    for (int i = 0; i < 7; ++i) // 112 KiB, no newline yet
        front->receive(chunk);
    const QString refused = readBack(errors);
    EXPECT_EQ(refused, "Ligne refusée : plus de 64 Kio sans retour à la ligne.\n") << "refused once, never echoed";
    front->receive(chunk + "\nrevoke\n");
    EXPECT_EQ(readBack(errors), "Il manque l’identifiant de l’appareil : revoke <id>\n")
        << "the rest of the long line is dropped, the next line runs";
}

TEST(HeadlessConfiguration, APublicAddressThatCannotBeUsedIsNotHandedToTheServer)
{
    ParvoxTest::TempHome home;
    ParvoxTest::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    ParvoxTest::ModelStage stage(server);
    auto options = stage.options(ParvoxTest::modelOptions(server.port(), home.path()));
    // A host and a port but no scheme, so it does not pass for a web address.
    options.environment.insert("PARVOX_PUBLIC_URL", "mac.ts.net:8443");
    MacModel model(options);
    stage.attach(model);
    stage.embedded();
    ASSERT_EQ(stage.launcher->launches.size(), 1);
    EXPECT_FALSE(stage.launcher->launches[0].environment.contains("PARVOX_PUBLIC_URL"));
    EXPECT_FALSE(model.tailnetURL()) << "nor put in a QR code";
}

TEST(HeadlessConfiguration, ValuesThatCannotBeUsedAreSaidFirstAndInTheStateText)
{
    ParvoxTest::TempHome home;
    auto options = ParvoxTest::modelOptions(0, home.path());
    options.environment.insert("PARVOX_PORT", "abc");
    options.environment.insert("PARVOX_PUBLIC_URL", "mac.ts.net:8443");
    MacModel model(options);
    FILE* out = tmpfile();
    // The model is never started, so its state is still the initial one and the output is what the
    // constructor prints.
    HeadlessFrontEnd front(model, HeadlessFrontEnd::Format::text, out, -1);
    const QStringList lines = readBack(out).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QString::fromUtf8("Configuration : PARVOX_PORT « abc » n’est pas un port (1 à 65535) : le port 8787 est utilisé."));
    EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8("Configuration : PARVOX_PUBLIC_URL « mac.ts.net:8443 » n’est pas une adresse web")));
    EXPECT_EQ(lines[2], QString::fromUtf8("État du serveur : Démarrage…"));
    EXPECT_EQ(model.port(), 8787);
    // The same problems follow the state here, one per line; in the output above they come before
    // it.
    EXPECT_EQ(model.stateText(), QString::fromUtf8("Démarrage…\n") + model.configProblems().join('\n'));
    fclose(out);
}
