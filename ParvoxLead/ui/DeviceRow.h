#pragma once
// One paired device: its kind of symbol, its name, when it was last seen and a revoke button,
// on a rounded surface.

#include "model/Records.h"

#include <QWidget>

class QPushButton;

namespace ParvoxLead {

class SymbolView;
class TextLabel;

class DeviceRow : public QWidget {
    Q_OBJECT
public:
    explicit DeviceRow(QWidget* parent = nullptr);

    // "applewatch" for the platform "watchos" exactly, "iphone" for any other.
    static QString symbolName(const QString& platform);

    void setDevice(const Device& device, const QString& lastSeen);
    QString deviceId() const { return m_device.id; }
    QString symbolName() const;
    QString nameText() const;
    QString lastSeenText() const;
    QPushButton* revokeButton() const { return m_revoke; }

signals:
    void revokeRequested(const ParvoxLead::Device& device);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Device m_device;
    SymbolView* m_symbol;
    TextLabel* m_name;
    TextLabel* m_lastSeen;
    QPushButton* m_revoke;
};

} // namespace ParvoxLead
