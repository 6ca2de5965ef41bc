#pragma once
// Whether the desktop asks applications to reduce motion: GNOME's enable-animations, KDE's
// animation speed at zero, or GTK's gtk-enable-animations; off where the desktop has no such
// setting. Read once per process.

#include <QObject>

namespace ParvoxKit {

class DesktopMotion : public QObject {
    Q_OBJECT
public:
    static DesktopMotion& instance();
    bool reduceMotion() const { return m_reduceMotion; }

signals:
    void reduceMotionChanged(bool reduceMotion);

private:
    DesktopMotion();
    void set(bool reduceMotion);
    void askGnome();

    bool m_reduceMotion = false;
};

} // namespace ParvoxKit
