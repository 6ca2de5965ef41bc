#pragma once
// The bots the embedded server offers, one checkbox each: a checked bot is a channel of the
// phone. Shows the model's bots, channels and bots error; a click asks the model to save the
// change, and the boxes show the saved configuration.

#include <QWidget>

namespace ParvoxLead {

class BotDelegate;
class BotListModel;
class MacModel;
class RowsView;
class TextLabel;

class ChannelsSection : public QWidget {
    Q_OBJECT
public:
    explicit ChannelsSection(MacModel& model, QWidget* parent = nullptr);

    BotListModel* rows() const { return m_rows; }
    RowsView* view() const { return m_view; }
    BotDelegate* delegate() const { return m_delegate; }
    // The bots error as shown, empty when hidden.
    QString shownError() const;

private:
    void showError();

    MacModel& m_model;
    TextLabel* m_error;
    BotListModel* m_rows;
    BotDelegate* m_delegate;
    RowsView* m_view;
};

} // namespace ParvoxLead
