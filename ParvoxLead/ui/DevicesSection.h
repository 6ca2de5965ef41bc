#pragma once
// The paired devices of the model under the heading "APPAREILS", one row each with a revoke
// button, or "Aucun appareil appairé." when there is none; redrawn whenever the model changes.

#include <QDateTime>
#include <QWidget>
#include <functional>

namespace ParvoxLead {

class DeviceListModel;
class DeviceListView;
class MacModel;
class TextLabel;

class DevicesSection : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // clock gives "now" for the seen texts; the system clock when empty.
    explicit DevicesSection(MacModel& model, Clock clock = {}, QWidget* parent = nullptr);

    DeviceListModel* rows() const { return m_rows; }
    DeviceListView* view() const { return m_view; }
    bool showsEmptyText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showEmptyText();

    MacModel& m_model;
    TextLabel* m_empty;
    DeviceListModel* m_rows;
    DeviceListView* m_view;
};

} // namespace ParvoxLead
