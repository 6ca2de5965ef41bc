#include "ui/ChannelsSection.h"

#include "ParvoxKit/Theme.h"
#include "ParvoxKit/Typography.h"
#include "model/MacModel.h"
#include "ui/BotRow.h"
#include "ui/TextLabel.h"

#include <QHash>
#include <QSet>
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
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(TextLabel::sectionHeading(QStringLiteral("CANAUX · BOTS ZELD"), this));
    layout->addWidget(explanation);
    layout->addWidget(m_error);
    layout->addLayout(m_rowsLayout);
    layout->addStretch(1); // a taller frame leaves the room under the rows, not between the texts

    connect(&m_model, &MacModel::botsChanged, this, &ChannelsSection::sync);
    connect(&m_model, &MacModel::channelsChanged, this, &ChannelsSection::sync);
    connect(&m_model, &MacModel::botsErrorChanged, this, &ChannelsSection::sync);
    sync();
}

QString ChannelsSection::shownError() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void ChannelsSection::sync()
{
    const std::optional<QString> error = m_model.botsError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());

    QSet<QString> targets;
    for (const Channel& channel : m_model.channels())
        targets.insert(channel.target);

    // Rows are kept by bot name, so a click's row survives the answer that re-checks it.
    const QList<Bot> bots = m_model.bots();
    QHash<QString, QList<BotRow*>> spare;
    for (BotRow* row : std::as_const(m_order))
        spare[row->botName()].append(row);
    QList<BotRow*> order;
    order.reserve(bots.size());
    for (const Bot& bot : bots) {
        auto it = spare.find(bot.name);
        BotRow* row = nullptr;
        if (it != spare.end() && !it->isEmpty()) {
            row = it->takeFirst();
        } else {
            row = new BotRow(this);
            connect(row, &BotRow::requested, this, [this, row](bool enabled) { m_model.setChannel(row->botName(), enabled); });
        }
        row->setBot(bot, targets.contains(bot.name));
        order.append(row);
    }
    for (const QList<BotRow*>& rows : std::as_const(spare))
        for (BotRow* row : rows) {
            row->hide();
            row->deleteLater(); // it may be the sender of the click that led here
        }
    if (order != m_order) {
        while (m_rowsLayout->count() > 0)
            delete m_rowsLayout->takeAt(0);
        for (BotRow* row : std::as_const(order)) {
            m_rowsLayout->addWidget(row);
            row->show();
        }
        m_order = order;
    }
}

} // namespace ParvoxLead
