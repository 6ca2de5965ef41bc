/*
 * Drives the model from a terminal or a pipe, printing what changes and turning input lines into
 * model calls. In JSON form one slot prints a whole snapshot at each change; in text form each
 * kind of change has its own slot and French wording. Input goes through readInput, which reads
 * raw bytes, receive, which cuts them into lines and keeps a partial one in m_pending, and
 * execute, which parses a command. Refusals of revoke and channel are awaited by reportRefusal and
 * go to the error stream, apart from the regular output.
 */
#include "HeadlessFrontEnd.h"

#include "ModelJson.h"
#include "TerminalQR.h"
#include "model/MacModel.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSocketNotifier>
#include <unistd.h>

namespace ParvoxLead {

HeadlessFrontEnd::HeadlessFrontEnd(MacModel& model, Format format, FILE* output, int inputFd, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_format(format)
    , m_output(output)
    , m_inputFd(inputFd)
{
    if (m_format == Format::json) {
        connect(&m_model, &MacModel::changed, this, &HeadlessFrontEnd::printSnapshot);
        // Signals tell of later changes only, so the starting snapshot is printed by hand, as the
        // state is in text form.
        printSnapshot();
    } else {
        connectText();
        printConfigProblems();
        printState();
    }
    // A negative descriptor means no input: the front end then only prints.
    if (m_inputFd >= 0) {
        m_input = new QSocketNotifier(m_inputFd, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, &HeadlessFrontEnd::readInput);
    }
}

void HeadlessFrontEnd::connectText()
{
    connect(&m_model, &MacModel::stateChanged, this, &HeadlessFrontEnd::printState);
    // The overload without arguments reads the model's error and prints it to the output; the
    // other one takes a text and writes it to the error stream.
    connect(&m_model, &MacModel::errorChanged, this, qOverload<>(&HeadlessFrontEnd::printError));
    connect(&m_model, &MacModel::pairingChanged, this, &HeadlessFrontEnd::printPairing);
    connect(&m_model, &MacModel::devicesChanged, this, &HeadlessFrontEnd::printDevices);
    connect(&m_model, &MacModel::channelsChanged, this, &HeadlessFrontEnd::printChannels);
    connect(&m_model, &MacModel::botsChanged, this, &HeadlessFrontEnd::printBots);
    connect(&m_model, &MacModel::botsErrorChanged, this, &HeadlessFrontEnd::printBotsError);
    // The bots come last in a refresh: by then lists that did not change (an empty device list
    // at start) are known too, and are shown once.
    for (auto signal : {&MacModel::botsChanged, &MacModel::botsErrorChanged}) {
        // Connected after the printBots and printBotsError slots, so Qt runs it after them: the
        // lists come below the bots. The two flags make it a no-op once both lists have been
        // shown.
        connect(&m_model, signal, this, [this] {
            if (!m_devicesShown)
                printDevices();
            if (!m_channelsShown)
                printChannels();
        });
    }
    connect(&m_model, &MacModel::openAtLoginChanged, this, &HeadlessFrontEnd::printOpenAtLogin);
    connect(&m_model, &MacModel::tailnetURLChanged, this, &HeadlessFrontEnd::printTailnet);
}

void HeadlessFrontEnd::print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), m_output);
    fputc('\n', m_output);
    // Output to a pipe is buffered in blocks; without the flush a reader would see a change only
    // much later.
    fflush(m_output);
}

QString HeadlessFrontEnd::escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Testing single UTF-16 units is enough, as each code listed below fits in one. Characters
        // beyond that range arrive as two surrogates and pass unchanged.
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        // Bidirectional controls in a phone's name would reorder the line on the terminal.
        else if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || u == 0x061c || u == 0x200e
                 || u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069))
            out += QStringLiteral("\\u{%1}").arg(int(u), 0, 16);
        else
            out += c;
    }
    return out;
}

void HeadlessFrontEnd::printError(const QString& text)
{
    // JSON escapes control characters itself; the text form must not pass them on.
    const QByteArray bytes = m_format == Format::json
        ? QJsonDocument(QJsonObject{{QStringLiteral("commandError"), text}}).toJson(QJsonDocument::Compact)
        : escaped(text).toUtf8();
    fprintf(m_errors, "%s\n", bytes.constData());
    fflush(m_errors);
}

void HeadlessFrontEnd::printSnapshot()
{
    // The compact form holds no line breaks, which gives one object per line.
    print(QString::fromUtf8(QJsonDocument(ModelJson::snapshot(m_model)).toJson(QJsonDocument::Compact)));
}

void HeadlessFrontEnd::printState()
{
    print(QStringLiteral("État du serveur : ") + escaped(m_model.state().statusText()));
}

void HeadlessFrontEnd::printConfigProblems()
{
    for (const QString& problem : m_model.configProblems())
        print(QStringLiteral("Configuration : ") + escaped(problem));
}

void HeadlessFrontEnd::printError()
{
    // Prints nothing when the change was that the error went away.
    if (const auto error = m_model.error())
        print(QStringLiteral("Erreur : ") + escaped(*error));
}

void HeadlessFrontEnd::printPairing()
{
    const auto pairing = m_model.pairing();
    // Also reached when a code disappears, so the reader learns that the last one shown no longer
    // counts.
    if (!pairing) {
        print(QStringLiteral("Aucun code d’appairage."));
        return;
    }
    print(QStringLiteral("Code d’appairage : ") + escaped(pairing->code) + QStringLiteral(" (valable 5 minutes, une seule fois)"));
    // The code can be typed without a link; only the link and its QR need an address.
    if (!pairing->url) {
        print(QStringLiteral("Pas de QR : ajoutez PARVOX_PUBLIC_URL (l’adresse Tailscale du Mac) à la config."));
        return;
    }
    print(QStringLiteral("Lien d’appairage : ") + escaped(*pairing->url));
    // The renderer is told whether the output is a terminal, and an empty result prints nothing.
    const QString qr = TerminalQR::render(*pairing->url, isatty(fileno(m_output)) != 0);
    if (!qr.isEmpty())
        print(qr);
}

void HeadlessFrontEnd::printDevices()
{
    // Set before the early return, so that an empty list counts as shown too and is not repeated
    // after the bots.
    m_devicesShown = true;
    const QList<Device> devices = m_model.devices();
    if (devices.isEmpty()) {
        print(QStringLiteral("Aucun appareil appairé."));
        return;
    }
    QString text = QStringLiteral("Appareils (%1) :").arg(devices.size());
    for (const Device& d : devices) {
        // One arg() call with four values fills the markers in a single pass, so a "%1" inside a
        // device's name stays as it is. Chained calls would replace it.
        text += QStringLiteral("\n  %1 · %2 · %3 · %4")
                    .arg(escaped(d.name), escaped(d.platform),
                         d.last_seen_at ? QStringLiteral("vu le ") + escaped(*d.last_seen_at) : QStringLiteral("jamais vu"),
                         escaped(d.id));
    }
    print(text);
}

void HeadlessFrontEnd::printChannels()
{
    // Marks the list as shown even when it is empty, as in printDevices.
    m_channelsShown = true;
    const QList<Channel> channels = m_model.channels();
    if (channels.isEmpty()) {
        print(QStringLiteral("Aucun canal."));
        return;
    }
    QString text = QStringLiteral("Canaux (%1) :").arg(channels.size());
    for (const Channel& c : channels)
        text += QStringLiteral("\n  %1 → %2").arg(escaped(c.name), escaped(c.target));
    print(text);
}

void HeadlessFrontEnd::printBots()
{
    const QList<Bot> bots = m_model.bots();
    if (bots.isEmpty()) {
        print(QStringLiteral("Aucun bot."));
        return;
    }
    QString text = QStringLiteral("Bots (%1) :").arg(bots.size());
    for (const Bot& b : bots)
        text += QStringLiteral("\n  %1%2 : %3").arg(escaped(b.name), b.paused ? QStringLiteral(" (en pause)") : QString(), escaped(b.specialty));
    print(text);
}

void HeadlessFrontEnd::printBotsError()
{
    if (const auto error = m_model.botsError())
        print(QStringLiteral("Bots : ") + escaped(*error));
}

void HeadlessFrontEnd::printOpenAtLogin()
{
    print(m_model.openAtLogin() ? QStringLiteral("Ouverture à la connexion : activée")
                                : QStringLiteral("Ouverture à la connexion : désactivée"));
}

void HeadlessFrontEnd::printTailnet()
{
    if (const auto url = m_model.tailnetURL())
        print(QStringLiteral("Adresse tailnet : ") + escaped(*url));
}

// Waits for the model's verdict and prints only a refusal; a success shows through the model's own
// change signals.
QCoro::Task<> HeadlessFrontEnd::reportRefusal(QCoro::Task<std::optional<QString>> action)
{
    // The front end may be destroyed during the wait, so it is looked at again before printing.
    QPointer<HeadlessFrontEnd> self(this);
    const std::optional<QString> refusal = co_await std::move(action);
    if (self && refusal)
        printError(*refusal);
}

void HeadlessFrontEnd::readInput()
{
    char buffer[4096];
    // One read for each activation, not a loop: a second read could block the event loop, and the
    // notifier fires again while bytes remain.
    const ssize_t n = ::read(m_inputFd, buffer, sizeof buffer);
    if (n <= 0) {
        // The end of standard input is not a quit: the app goes on until told so.
        m_input->setEnabled(false);
        // A last command without its line break still runs, unless it is the tail of a refused
        // line. The notifier is off by then, as it would keep firing at the end of the input.
        if (!m_pending.isEmpty() && !m_discarding)
            execute(QString::fromUtf8(std::exchange(m_pending, {})));
        return;
    }
    receive(QByteArray(buffer, n));
}

// Cuts the stream into lines, wherever the reads happen to split it. Given "pair", a line break
// and "rev", it executes "pair" and keeps "rev" in m_pending until a later read brings the rest.
void HeadlessFrontEnd::receive(const QByteArray& bytes)
{
    qsizetype start = 0;
    while (start < bytes.size()) {
        // Searching bytes is sound in UTF-8, where a line break is never part of another
        // character. Text is decoded only once a line is whole, so a character split between two
        // reads survives.
        const qsizetype newline = bytes.indexOf('\n', start);
        const qsizetype end = newline < 0 ? bytes.size() : newline;
        if (!m_discarding) {
            m_pending.append(bytes.constData() + start, end - start);
            // Checked on each piece, so a stream without line breaks cannot grow m_pending from
            // read to read.
            if (m_pending.size() > maxLineBytes) {
                // Neither kept nor echoed: a line this long is no command.
                m_pending.clear();
                // From here to the next line break bytes are skipped, and the refusal is printed
                // once.
                m_discarding = true;
                printError(QStringLiteral("Ligne refusée : plus de 64 Kio sans retour à la ligne."));
            }
        }
        if (newline < 0)
            break;
        start = newline + 1;
        // This line break ends a refused line: its tail is not executed and the next line starts
        // afresh.
        if (std::exchange(m_discarding, false))
            continue;
        execute(QString::fromUtf8(std::exchange(m_pending, {})));
    }
}

// Runs one line. Commands without an argument match only when nothing follows, so "refresh now"
// falls through to the unknown command error; blank lines are ignored.
void HeadlessFrontEnd::execute(const QString& rawLine)
{
    const QString line = rawLine.trimmed();
    if (line.isEmpty())
        return;
    // Split at the first space only, which leaves a bot's name with spaces whole in rest.
    const qsizetype space = line.indexOf(u' ');
    const QString command = space < 0 ? line : line.left(space);
    const QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();

    if (command == QLatin1String("refresh") && rest.isEmpty()) {
        m_model.refresh();
    } else if (command == QLatin1String("pair") && rest.isEmpty()) {
        m_model.newPairing();
    } else if (command == QLatin1String("revoke")) {
        if (rest.isEmpty()) {
            printError(QStringLiteral("Il manque l’identifiant de l’appareil : revoke <id>"));
            return;
        }
        reportRefusal(m_model.revokeTask(rest));
    } else if (command == QLatin1String("channel")) {
        // The flag is the last word and the name all that precedes it: "Mon Bot on" has its last
        // space at 7, which gives "on" and "Mon Bot". With "on" alone the name is empty, and with
        // "Mon Bot" the flag is missing; each has its own message.
        const qsizetype last = rest.lastIndexOf(u' ');
        const QString flag = last < 0 ? rest : rest.mid(last + 1);
        const bool hasFlag = flag == QLatin1String("on") || flag == QLatin1String("off");
        const QString bot = hasFlag ? (last < 0 ? QString() : rest.left(last).trimmed()) : rest;
        if (bot.isEmpty()) {
            printError(QStringLiteral("Il manque le nom du bot : channel <nom du bot> on|off"));
            return;
        }
        if (!hasFlag) {
            printError(QStringLiteral("Il manque « on » ou « off » : channel <nom du bot> on|off"));
            return;
        }
        // The model judges it once it knows the bots, in the order the lines came.
        reportRefusal(m_model.setChannelTask(bot, flag == QLatin1String("on")));
    } else if (command == QLatin1String("login") && rest.isEmpty()) {
        m_model.toggleOpenAtLogin();
    } else if (command == QLatin1String("quit") && rest.isEmpty()) {
        m_model.quit();
    } else {
        // Only the first 200 characters are echoed, and printError escapes them.
        printError(QStringLiteral("Commande inconnue : %1 (commandes : refresh, pair, revoke <id>, channel <bot> on|off, login, quit)").arg(line.left(200)));
    }
}

} // namespace ParvoxLead
