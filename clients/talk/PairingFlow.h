#pragma once
// Joining a Mac: from a pairing link (pasted, from the clipboard or a file) or from a typed
// address and code; the device token goes to the secret store, the rest to the settings.
// At start, restore() finds a device paired before. The secret store blocks, so it is only
// touched off the GUI thread.

#include "ParvoxKit/Core/ParvoxAPI.h"

#include <QObject>

class PairingFlow : public QObject {
    Q_OBJECT
public:
    explicit PairingFlow(QObject* parent = nullptr);

    bool busy() const { return m_busy; }
    static QString forgottenText();
    QString error() const { return m_error; }

public slots:
    void restore();
    void pairWithLink(const QString& text);
    void pairWithLinkFile(const QString& path);
    void pairWithCode(const QString& address, const QString& code);
    // The Mac no longer knows this device: its token, push key and registration, the server and
    // its channels are forgotten, and the page says why; needsPairing follows.
    void forget();

signals:
    void busyChanged(bool busy);
    void errorChanged(const QString& error);
    void paired(const ParvoxKit::ParvoxAPI& api);
    // restore() found no paired device.
    void needsPairing();

private:
    QCoro::Task<> doRestore();
    QCoro::Task<> doForget();
    QCoro::Task<> doPair(QUrl server, std::optional<QString> code, std::optional<QString> secret,
                         std::optional<QString> linkMacName);
    void setBusy(bool busy);
    void setError(const QString& error);

    bool m_busy = false;
    QString m_error;
};
