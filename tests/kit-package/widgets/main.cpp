// Makes a status pill offscreen, picks a voice for the speaker and reads a pairing link (Core
// and Speech come with Widgets), and prints what it found.
#include <ParvoxKit/Core/Pairing.h>
#include <ParvoxKit/Speech/Speaker.h>
#include <ParvoxKit/Widgets/StatusPill.h>
#include <ParvoxKit/Widgets/Theme.h>

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using namespace ParvoxKit;

    StatusPill pill(QStringLiteral("En ligne"), Theme::live(), true);
    std::printf("class: %s\n", pill.metaObject()->className());
    std::printf("pill: %s, %s, glow %g\n", qPrintable(pill.text()), pill.live() ? "live" : "idle", pill.glowRadius());
    std::printf("colour: %s\n", qPrintable(pill.color().light.name()));

    const QList<SpeechVoice> installed{
        {QStringLiteral("standard"), QStringLiteral("fr-FR"), SpeechVoice::Quality::standard},
        {QStringLiteral("premium"), QStringLiteral("fr-FR"), SpeechVoice::Quality::premium}};
    const auto voice = Speaker::chooseVoice(installed, std::nullopt);
    std::printf("voice: %s\n", voice ? qPrintable(voice->name) : "none");

    const auto link = Pairing::parse(QUrl(QStringLiteral("parvox://pair?u=https%3A%2F%2Fmac.example%3A8443&s=abc")));
    std::printf("server: %s\n", link ? qPrintable(link->server.toString()) : "none");
    return 0;
}
