#pragma once
// The paired devices of the model, one row each with a revoke button, under the heading
// "APPAREILS"; redrawn whenever the model's device list changes.

#include <QDateTime>
#include <QHash>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace ParvoxLead {

class DeviceRow;
class MacModel;
class TextLabel;

class DevicesSection : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // clock gives "now" for the seen texts; the system clock when empty.
    explicit DevicesSection(MacModel& model, Clock clock = {}, QWidget* parent = nullptr);

    QList<DeviceRow*> rows() const { return m_order; }
    bool showsEmptyText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    MacModel& m_model;
    Clock m_clock;
    TextLabel* m_empty;
    QVBoxLayout* m_rowsLayout;
    QList<DeviceRow*> m_order;
};

} // namespace ParvoxLead
