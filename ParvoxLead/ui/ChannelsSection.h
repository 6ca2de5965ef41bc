#pragma once
// The bots the embedded server offers, one checkbox each: a checked bot is a channel of the
// phone. Shows the model's bots, channels and bots error; a click asks the model to save the
// change, and the boxes show the saved configuration.

#include <QWidget>

class QVBoxLayout;

namespace ParvoxLead {

class BotRow;
class MacModel;
class TextLabel;

class ChannelsSection : public QWidget {
    Q_OBJECT
public:
    explicit ChannelsSection(MacModel& model, QWidget* parent = nullptr);

    QList<BotRow*> rows() const { return m_order; }
    // The bots error as shown, empty when hidden.
    QString shownError() const;

private:
    void sync();

    MacModel& m_model;
    TextLabel* m_error;
    QVBoxLayout* m_rowsLayout;
    QList<BotRow*> m_order;
};

} // namespace ParvoxLead
