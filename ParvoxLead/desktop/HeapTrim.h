#pragma once
// Gives back to the system the pages that start-up and each later burst of work leave free
// inside the C heap, once the app has been quiet for a moment: glibc keeps them otherwise (about
// 20 MiB after the window's first paint, a third of the app's memory). Armed by a change, never
// by a clock, so an idle app does not wake for it.

#include <QObject>
#include <QTimer>

namespace ParvoxLead {
class MacModel;
}

namespace ParvoxLead {

class HeapTrim : public QObject {
    Q_OBJECT
public:
    static constexpr int quietMs = 2000;

    // Trims once after start-up and after each of the model's changes, once quiet.
    explicit HeapTrim(const MacModel& model, QObject* parent = nullptr);

private:
    // Something happened: the heap is trimmed once nothing more has for quietMs.
    void poke();

    QTimer m_quiet;
};

} // namespace ParvoxLead
