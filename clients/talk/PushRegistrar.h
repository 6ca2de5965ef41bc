#pragma once
// Keeps this device's registration at the push relay current: at each start on a pairing that
// handed out a relay, the kit's sync creates the registration or updates it (a relay that forgot
// it gets a new one), and the registration goes to the server, which then sends its alerts
// there. Failures only reach the diagnostics log: the conversation works without alerts.

#include "ParvoxKit/Core/ParvoxAPI.h"

#include <QObject>

class PushRegistrar : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static QString platform() { return QStringLiteral("linux"); }

    void refresh(ParvoxKit::ParvoxAPI api);

signals:
    // One refresh is over: registered tells whether the server has the registration.
    void refreshed(bool registered);

private:
    QCoro::Task<> doRefresh(ParvoxKit::ParvoxAPI api);
};
