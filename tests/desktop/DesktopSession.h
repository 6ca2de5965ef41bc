#pragma once
// A desktop session of its own for each test: a private session bus (or none), a fresh HOME,
// XDG directories and runtime directory, and parvox-lead processes started in it.

#include "TestEnvironment.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ParvoxTest {

// dbus-daemon --session on an address of its own, stopped when it goes.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// Xvfb on a display number it picks, stopped when it goes; display() is empty without Xvfb.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// A running parvox-lead: its output read line by line.
class App {
public:
    App(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    ~App();

    // Waits for a line of standard output that satisfies pred; returns it, or empty.
    QString waitForLine(const std::function<bool(const QString&)>& pred, int ms = 20000);
    bool waitForExit(int ms = 20000);
    void write(const QByteArray& bytes) { m_process.write(bytes); }

    QProcess& process() { return m_process; }
    QString output() const { return m_output; }
    QString errors();

private:
    QProcess m_process;
    QString m_output;
    QString m_errors;
};

class DesktopSession {
public:
    enum class Bus { privateBus, none };
    explicit DesktopSession(Bus bus = Bus::privateBus);

    // The environment of an app in this session: nothing of the caller's PARVOX_, XDG_, D-Bus or
    // display variables; a free port; no Tailscale, a public URL instead.
    QProcessEnvironment environment() const;

    std::unique_ptr<App> start(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment);
    std::unique_ptr<App> start(const QString& program, const QStringList& arguments)
    {
        return start(program, arguments, environment());
    }

    QString home() const { return m_home.path(); }
    QString runtimeDirectory() const { return m_home.path() + QStringLiteral("/run"); }
    QString busAddress() const { return m_bus ? m_bus->address() : QString(); }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_home;
    std::unique_ptr<PrivateBus> m_bus;
    quint16 m_port;
};

// The parvox-lead of the build tree.
QString builtApp();

// Runs a program to its end; returns {exit code, stdout, stderr}; exit code -1 when it crashed or hung.
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};
Finished runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                  int ms = 20000);

} // namespace ParvoxTest
