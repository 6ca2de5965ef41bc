#pragma once
// The two-segment control that switches the talk button between hold-to-talk ("Maintenir")
// and locked mode ("Verrouillé"), bound to a Boolean the caller owns.

#include "ParvoxKit/Widgets/parvoxkitwidgets_export.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAbstractButton;

namespace ParvoxKit {

class ModePickerPrivate;

class PARVOXKITWIDGETS_EXPORT ModePicker : public QWidget {
    Q_OBJECT
public:
    // The binding: get reads the caller's locked flag, set writes it.
    ModePicker(std::function<bool()> get, std::function<void(bool)> set, QWidget* parent = nullptr);
    ~ModePicker() override;

    bool locked() const;
    // Reads the binding again (after the caller changed the flag) and moves the capsule.
    void refresh();

    QAbstractButton* holdSegment() const;
    QAbstractButton* lockedSegment() const;
    // Where the filled capsule stands: 0 on "Maintenir", 1 on "Verrouillé", sprung between.
    double capsulePosition() const;

signals:
    // After a tap has set the flag (also to the value it had).
    void lockedChanged(bool locked);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(bool locked);
    void applyPosition(double position);

    std::unique_ptr<ModePickerPrivate> d;
};

} // namespace ParvoxKit
