#pragma once
// One parvox-talk window per session. The first launch owns org.parvox.ParvoxTalk on the
// session bus and answers org.freedesktop.Application.Activate by raising its window; a second
// launch asks it to, then ends. Without a session bus each launch runs on its own.

#include <QDBusContext>
#include <QObject>
#include <QString>

// A QDBusContext, so that the adaptor can refuse what the app does not do.
class TalkInstance : public QObject, public QDBusContext {
    Q_OBJECT
public:
    enum class Outcome {
        primary,    // this process is the instance
        handedOver, // the running instance was asked to raise its window
        failed,     // another instance holds the name and did not answer (see failure())
    };

    // Where org.freedesktop.Application stands: beside the settle service's object, which holds
    // the app's own path.
    static inline const QString objectPath = QStringLiteral("/org/parvox/ParvoxTalk/Application");

    explicit TalkInstance(QObject* parent = nullptr);

    Outcome claim();
    QString failure() const { return m_failure; }

signals:
    // A second launch, or the desktop, asked for the window.
    void activationRequested();

private:
    QString m_failure;
};
