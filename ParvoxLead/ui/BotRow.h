#pragma once
// One agent bot as a checkbox: its name (with " (en pause)" when paused) over its specialty on
// one line. The whole row is the checkbox's label; a paused bot cannot be changed.

#include "model/Records.h"
#include "ui/ModelCheckBox.h"

namespace ParvoxLead {

class BotRow : public ModelCheckBox {
    Q_OBJECT
public:
    explicit BotRow(QWidget* parent = nullptr);

    static QString title(const Bot& bot);

    void setBot(const Bot& bot, bool checked);
    QString botName() const { return m_bot.name; }
    QString titleText() const { return title(m_bot); }
    // The specialty as drawn at the current width.
    QString displayedSpecialty() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect indicatorRect() const;
    int textLeft() const;

    Bot m_bot;
    QFont m_titleFont;
    QFont m_specialtyFont;
};

} // namespace ParvoxLead
