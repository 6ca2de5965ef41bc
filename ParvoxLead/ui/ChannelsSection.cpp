/*
 * Stacks a heading, an explanation, an error line and the list of bots in one column. The rows
 * reach the view through a BotListModel built on the shared MacModel, and a delegate draws them.
 * The error line is the only part this widget refreshes itself, each time the model signals that
 * its bots error changed. The parts are children of the section, so Qt deletes them with it.
 */
#include "ui/ChannelsSection.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"
#include "model/MacModel.h"
#include "ui/BotDelegate.h"
#include "ui/BotListModel.h"
#include "ui/RowsView.h"
#include "ui/TextLabel.h"

#include <QVBoxLayout>

namespace ParvoxLead {

using ParvoxKit::TextStyle;
namespace Typography = ParvoxKit::Typography;

ChannelsSection::ChannelsSection(MacModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* explanation = new TextLabel(QStringLiteral("Chaque bot coché devient un canal sur l’iPhone, la Watch et, plus tard, CarPlay."),
                                      Typography::font(TextStyle::caption), ParvoxKit::Theme::muted(),
                                      TextLabel::Lines::wrapped, Qt::AlignLeft, this);
    m_error = new TextLabel({}, Typography::font(TextStyle::callout), ParvoxKit::Theme::muted(), TextLabel::Lines::wrapped,
                            Qt::AlignLeft, this);
    m_rows = new BotListModel(m_model, this);
    m_delegate = new BotDelegate(this);
    m_view = new RowsView(this);
    m_view->setObjectName(QStringLiteral("bots"));
    m_view->setAccessibleName(QStringLiteral("Bots"));
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_rows);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(TextLabel::sectionHeading(QStringLiteral("CANAUX · BOTS ZELD"), this));
    layout->addWidget(explanation);
    layout->addWidget(m_error);
    layout->addWidget(m_view);
    layout->addStretch(1); // a taller frame leaves the room under the rows, not between the texts

    connect(&m_model, &MacModel::botsErrorChanged, this, &ChannelsSection::showError);
    // The signal reports later changes only, so an error already present is picked up here.
    showError();
}

QString ChannelsSection::shownError() const
{
    // isHidden() looks at the label's own flag, so the answer holds even before the section itself
    // is on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

void ChannelsSection::showError()
{
    const std::optional<QString> error = m_model.botsError();
    m_error->setText(error.value_or(QString()));
    // Visibility follows the presence of an error, not its text: an error with an empty string
    // still shows the label.
    m_error->setVisible(error.has_value());
}

} // namespace ParvoxLead
