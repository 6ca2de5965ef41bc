#pragma once
// org.parvox.ParvoxTalk on the session bus, for whatever captures the window from outside (a
// screen recorder, the end-to-end test): WaitUntilSettled answers once the window shows what it
// will show until something new happens, with no call to the server under way and no
// transition running, and its last frame handed to the display. Waits on their signals.

#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>

class Conversation;
class QWidget;

class SettleService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.parvox.ParvoxTalk")
public:
    SettleService(QWidget& window, Conversation& conversation, QObject* parent = nullptr);

    // Takes the app's name and path on the session bus; false when there is no bus or another
    // instance holds the name.
    bool publish();

    bool isSettled() const;

public slots:
    void WaitUntilSettled();

private:
    void check();

    QWidget& m_window;
    Conversation& m_conversation;
    QList<QDBusMessage> m_waiting;
    QList<QMetaObject::Connection> m_watched;
};
