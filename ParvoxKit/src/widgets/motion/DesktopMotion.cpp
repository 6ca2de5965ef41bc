/*
 * Decides at first use whether motion should be reduced, and reports a later correction by signal.
 * The constructor reads a settings file straight away, so an answer exists at once: KDE's file
 * settles the matter there, while the desktops that keep the choice in dconf start from GTK's file
 * and then get gsettings' answer through set(). That answer arrives from the event loop, so code
 * that reads the value early must also connect to reduceMotionChanged.
 */
#include "DesktopMotion.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace ParvoxKit {

namespace {

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

bool isFalse(const QString& value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("false") || v == QLatin1String("0");
}

} // namespace

DesktopMotion& DesktopMotion::instance()
{
    static DesktopMotion* motion = new DesktopMotion; // lives as long as the GUI
    return *motion;
}

DesktopMotion::DesktopMotion()
{
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    if (desktop.contains(QLatin1String("KDE"))) {
        QSettings kde(configHome() + QStringLiteral("/kdeglobals"), QSettings::IniFormat);
        bool ok = false;
        const double factor = kde.value(QStringLiteral("KDE/AnimationDurationFactor")).toDouble(&ok);
        // A missing or unreadable factor leaves ok false, so only an explicit 0 reduces motion;
        // 0.5 does not.
        m_reduceMotion = ok && factor == 0;
        return;
    }
    QSettings gtk(configHome() + QStringLiteral("/gtk-3.0/settings.ini"), QSettings::IniFormat);
    const QVariant animations = gtk.value(QStringLiteral("Settings/gtk-enable-animations"));
    m_reduceMotion = animations.isValid() && isFalse(animations.toString());
    // GNOME keeps its setting in dconf, which GTK's file does not mirror.
    if (desktop.contains(QLatin1String("GNOME")) || desktop.contains(QLatin1String("UNITY"))
        || desktop.contains(QLatin1String("BUDGIE")) || desktop.contains(QLatin1String("CINNAMON")))
        askGnome();
}

void DesktopMotion::askGnome()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return;
    // Asked without waiting: the answer only changes the drawing a moment later.
    auto* process = new QProcess(this);
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0)
            set(isFalse(QString::fromUtf8(process->readAllStandardOutput())));
        process->deleteLater();
    });
    // A process that fails to start never emits finished, so this is what frees it then.
    connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
    process->start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                               QStringLiteral("enable-animations")});
}

void DesktopMotion::set(bool reduceMotion)
{
    if (reduceMotion == m_reduceMotion)
        return;
    // Stored before the signal, so a slot that calls reduceMotion() gets the new value.
    m_reduceMotion = reduceMotion;
    emit reduceMotionChanged(reduceMotion);
}

} // namespace ParvoxKit
