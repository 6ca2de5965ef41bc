#pragma once
// The model without a window: prints each change in French (or as one JSON object per line) and
// takes the views' actions as lines on standard input.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <optional>
#include <QObject>
#include <QTextStream>

class QSocketNotifier;

namespace ParvoxLead {

class MacModel;

class HeadlessFrontEnd : public QObject {
    Q_OBJECT
public:
    enum class Format { text, json };

    // Reads commands from inputFd (standard input by default) and writes to output.
    HeadlessFrontEnd(MacModel& model, Format format, FILE* output = stdout, int inputFd = 0, QObject* parent = nullptr);

    // One command line: refresh, pair, revoke <id>, channel <bot> on|off, login, quit.
    void execute(const QString& line);
    // Bytes read from the input: complete lines are run, a line past maxLineBytes is refused.
    void receive(const QByteArray& bytes);
    void setErrorOutput(FILE* errors) { m_errors = errors; }

    static constexpr qsizetype maxLineBytes = 64 * 1024;
    // Control characters shown as escapes, so that no text from the server drives the terminal.
    static QString escaped(const QString& text);

private:
    void connectText();
    void printSnapshot();
    void print(const QString& text);
    void printError(const QString& text);
    void readInput();

    void printState();
    void printConfigProblems();
    // Prints the French reason when the model refuses the command.
    QCoro::Task<> reportRefusal(QCoro::Task<std::optional<QString>> action);
    void printError();
    void printPairing();
    void printDevices();
    void printChannels();
    void printBots();
    void printBotsError();
    void printOpenAtLogin();
    void printTailnet();

    MacModel& m_model;
    Format m_format;
    FILE* m_output;
    int m_inputFd;
    QSocketNotifier* m_input = nullptr;
    FILE* m_errors = stderr;
    QByteArray m_pending;
    bool m_discarding = false; // the rest of a line too long to keep
    bool m_devicesShown = false;
    bool m_channelsShown = false;
};

} // namespace ParvoxLead
