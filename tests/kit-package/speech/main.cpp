// Picks a voice and reads the speech rate with the kit's speaker alone, and prints them.
#include <ParvoxKit/Speech/Speaker.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using namespace ParvoxKit;

    const QList<SpeechVoice> installed{
        {QStringLiteral("standard"), QStringLiteral("fr-FR"), SpeechVoice::Quality::standard},
        {QStringLiteral("enhanced"), QStringLiteral("fr-FR"), SpeechVoice::Quality::enhanced}};
    const auto voice = Speaker::chooseVoice(installed, std::nullopt);
    std::printf("voice: %s\n", voice ? qPrintable(voice->name) : "none");

    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("speech.ini")), QSettings::IniFormat);
    settings.setValue(Speaker::rateKey, 0.9);
    // QString::number, not %g: QCoreApplication takes on the user's locale, whose decimal mark may be a comma.
    std::printf("rate: %s\n", qPrintable(QString::number(Speaker::rate(settings))));
    return 0;
}
