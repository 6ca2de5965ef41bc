/*
 * Builds an isolated desktop for tests and runs programs in it. A session makes a temporary home,
 * takes a free port and may start its own dbus-daemon; environment() then joins these into the
 * variables a child process receives. Programs run either as a long-lived App, whose output is
 * gathered while the test waits, or through runToEnd, which collects everything once the process
 * is over. Waits have time limits, and the destructors stop what was started, by request first and
 * then by force.
 */
#include "DesktopSession.h"

#include "FakeBundle.h"
#include "RunTask.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace ParvoxTest {

// --nofork keeps the daemon as a direct child, so the destructor can stop it, and
// --print-address=1 makes it write its address to standard output.
PrivateBus::PrivateBus()
{
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
    // When the daemon cannot be started the address stays empty, which a test can check through
    // busAddress().
    if (!m_daemon.waitForStarted())
        return;
    // The address may arrive in several pieces; only the newline shows that it is whole.
    waitUntil([&] {
        m_address += QString::fromUtf8(m_daemon.readAllStandardOutput());
        return m_address.contains(u'\n');
    }, 10000);
    m_address = m_address.trimmed();
}

PrivateBus::~PrivateBus()
{
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(3000))
        m_daemon.kill();
}

VirtualDisplay::VirtualDisplay()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return;
    // With -displayfd 1, Xvfb chooses a free display number itself and writes it to standard
    // output once it is ready, so parallel runs do not collide.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("800x600x24")});
    QString number;
    waitUntil([&] {
        number += QString::fromUtf8(m_server.readAllStandardOutput());
        // An Xvfb that dies ends the wait at once instead of using up the ten seconds.
        return number.contains(u'\n') || m_server.state() == QProcess::NotRunning;
    }, 10000);
    // "99" and a newline become ":99". Without the newline the number may be cut short, so the
    // display stays empty and callers skip their X cases.
    if (number.contains(u'\n'))
        m_display = QLatin1Char(':') + number.trimmed();
}

VirtualDisplay::~VirtualDisplay()
{
    m_server.terminate();
    if (!m_server.waitForFinished(3000))
        m_server.kill();
}

App::App(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessEnvironment(environment);
    m_process.start();
    m_process.waitForStarted();
}

App::~App()
{
    // A test that fails halfway leaves its app running. It gets five seconds to end by itself,
    // then is killed and waited for, so the process is gone before the session's directories are.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

// Searches all output gathered so far at each poll, so a line printed before the call is found
// too, and the first match wins. The last piece may still be an unfinished line when pred sees it.
QString App::waitForLine(const std::function<bool(const QString&)>& pred, int ms)
{
    QString found;
    waitUntil([&] {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        for (const QString& line : m_output.split(u'\n')) {
            if (pred(line)) {
                found = line;
                return true;
            }
        }
        // Ends the wait when the app has gone; found is then still empty, which callers read as
        // failure.
        return m_process.state() == QProcess::NotRunning;
    }, ms);
    return found;
}

bool App::waitForExit(int ms)
{
    return waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, ms);
}

// Takes in whatever has arrived since the last call and returns the whole text. output(), by
// contrast, only grows while waitForLine runs.
QString App::errors()
{
    m_errors += QString::fromUtf8(m_process.readAllStandardError());
    return m_errors;
}

DesktopSession::DesktopSession(Bus bus)
    : m_port(FakeBundle::freePort())
{
    for (const char* sub : {"/run", "/.config", "/.local/state", "/.local/share", "/.cache"})
        QDir().mkpath(m_home.path() + QLatin1String(sub));
    // The XDG rules want the runtime directory accessible to its owner alone, mode 0700.
    QFile::setPermissions(runtimeDirectory(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (bus == Bus::privateBus)
        m_bus = std::make_unique<PrivateBus>();
}

QProcessEnvironment DesktopSession::environment() const
{
    // Starts from the caller's environment so that PATH and the like survive, then removes what
    // would tie the app to the real session. keys() returns a separate list, so removing inside
    // the loop is sound.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& key : e.keys()) {
        if (key.startsWith(QLatin1String("PARVOX_")) || key.startsWith(QLatin1String("XDG_"))
            || key.startsWith(QLatin1String("DBUS_")) || key == QLatin1String("DISPLAY")
            || key == QLatin1String("WAYLAND_DISPLAY") || key == QLatin1String("QT_QPA_PLATFORM")
            || key == QLatin1String("NOTIFY_SOCKET"))
            e.remove(key);
    }
    // gdbus and the other tools read here print "?" for accented letters without a UTF-8 locale.
    e.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const QString home = m_home.path();
    e.insert(QStringLiteral("HOME"), home);
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    e.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    e.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    e.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // No bus: an address where nothing listens, so nothing falls back to another session's.
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             m_bus ? m_bus->address() : QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
    // Set after the purge above, which would drop them with the other PARVOX_ variables.
    e.insert(QStringLiteral("PARVOX_PORT"), QString::number(m_port));
    e.insert(QStringLiteral("PARVOX_ENV_FILE"), home + QStringLiteral("/none.env"));
    e.insert(QStringLiteral("PARVOX_PUBLIC_URL"), QStringLiteral("https://desk.tail1234.ts.net:8443"));
    e.insert(QStringLiteral("PARVOX_DATA_DIR"), home + QStringLiteral("/server-data"));
    return e;
}

std::unique_ptr<App> DesktopSession::start(const QString& program, const QStringList& arguments,
                                           const QProcessEnvironment& environment)
{
    return std::make_unique<App>(program, arguments, environment);
}

QString builtApp()
{
    // Read from the test's own environment; programs started in a session do not see this
    // variable, since environment() removes it.
    return qEnvironmentVariable("PARVOX_BUILD_DIR") + QStringLiteral("/bin/parvox-lead");
}

Finished runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment, int ms)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.start();
    Finished result;
    // A program that does not start, or outlasts ms, gives the default result: code -1 with both
    // texts empty.
    if (!process.waitForStarted() || !waitUntil([&] { return process.state() == QProcess::NotRunning; }, ms)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // After a crash the code stays -1 but the output is still collected, so a failure message can
    // show it.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace ParvoxTest
