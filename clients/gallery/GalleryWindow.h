#pragma once
// The controls gallery: every phase and mode of the talk button, the mode picker, the four
// forms of the message row, status pills and a panel, with a level slider and a reduce-motion
// switch to try them.

#include "ParvoxKit/TalkButton.h"

#include <QWidget>

class GalleryWindow : public QWidget {
    Q_OBJECT
public:
    enum class Content { everything, singleButton };
    explicit GalleryWindow(Content content, QWidget* parent = nullptr);

private:
    ParvoxKit::TalkButton* addButton(ParvoxKit::TalkButton::Phase phase, bool locked, int side);
    QWidget* buildTalkButtons();
    QWidget* buildTryIt();
    QWidget* buildMessages();
    QWidget* buildPieces();
    void setReduceMotion(bool reduce);

    double m_level = 0.45;
    bool m_locked = false;
    QList<ParvoxKit::TalkButton*> m_buttons;
};
