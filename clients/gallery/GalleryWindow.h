#pragma once
// The controls gallery: every phase and mode of the talk button, the mode picker, the four
// forms of the message row, status pills and a panel, with a level slider and a reduce-motion
// switch to try them.

#include "ParvoxKit/Widgets/TalkButton.h"

#include <QWidget>

class GalleryWindow : public QWidget {
    Q_OBJECT
public:
    enum class Content { everything, singleButton };
    explicit GalleryWindow(Content content, QWidget* parent = nullptr);

    // Each control shown with its caption, and the panel of message rows: what a layout check needs.
    QList<QPair<QWidget*, QWidget*>> captions() const { return m_captions; }
    QWidget* messagesPanel() const { return m_messagesPanel; }
    QWidget* levelSlider() const { return m_slider; }
    // Resizes to what the layout needs at the current width (the rows' heights depend on it).
    void fitHeight();

private:
    ParvoxKit::TalkButton* addButton(ParvoxKit::TalkButton::Phase phase, bool locked, int side);
    QWidget* buildTalkButtons();
    QWidget* buildTryIt();
    QWidget* buildMessages();
    QWidget* buildPieces();
    void setReduceMotion(bool reduce);

    QWidget* captioned(QWidget* control, const QString& text, bool centred = true);

    QList<QPair<QWidget*, QWidget*>> m_captions;
    QWidget* m_messagesPanel = nullptr;
    QWidget* m_slider = nullptr;
    double m_level = 0.45;
    bool m_locked = false;
    QList<ParvoxKit::TalkButton*> m_buttons;
};
