/*
 * Lays out a single device as a rounded card: symbol on the left, two stacked texts in the middle,
 * button on the right. setDevice copies the record and pushes its parts into the child widgets, so
 * nothing shows until it has been called. A click sends that stored copy back out through
 * revokeRequested; the row itself changes nothing.
 */
#include "ui/DeviceRow.h"

#include "ParvoxKit/Theme.h"
#include "ParvoxKit/Typography.h"
#include "ui/SymbolView.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ParvoxLead {

using ParvoxKit::TextStyle;
namespace Theme = ParvoxKit::Theme;
namespace Typography = ParvoxKit::Typography;

namespace {
constexpr int padding = 10;
constexpr qreal cornerRadius = 10;
} // namespace

DeviceRow::DeviceRow(QWidget* parent) : QWidget(parent)
{
    const QFont body = Typography::font(TextStyle::body);
    // The symbol follows the body font: a line height of 17 gives a size of 19.
    m_symbol = new SymbolView(QStringLiteral("iphone"), Theme::ink(), QFontMetrics(body).height() + 2, this);
    m_name = new TextLabel({}, body, Theme::ink(), TextLabel::Lines::one, Qt::AlignLeft, this);
    m_lastSeen = new TextLabel({}, Typography::font(TextStyle::caption), Theme::muted(), TextLabel::Lines::one,
                               Qt::AlignLeft, this);
    m_revoke = new QPushButton(QStringLiteral("Révoquer"), this);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_name);
    texts->addWidget(m_lastSeen);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // The stretch of 1 gives the texts the spare width, which holds the button against the right
    // edge.
    row->addLayout(texts, 1);
    row->addWidget(m_revoke, 0, Qt::AlignVCenter);

    // m_device is read at the click, not at the connection, so the signal carries the device set
    // last.
    connect(m_revoke, &QPushButton::clicked, this, [this] { emit revokeRequested(m_device); });
}

QString DeviceRow::symbolName(const QString& platform)
{
    return platform == QLatin1String("watchos") ? QStringLiteral("applewatch") : QStringLiteral("iphone");
}

void DeviceRow::setDevice(const Device& device, const QString& lastSeen)
{
    m_device = device;
    m_symbol->setSymbolName(symbolName(device.platform));
    m_name->setText(device.name);
    m_lastSeen->setText(lastSeen);
    // The visible caption is the same on every row; the spoken one adds the name to tell the
    // buttons apart.
    m_revoke->setAccessibleName(QStringLiteral("Révoquer ") + device.name);
    setAccessibleName(device.name);
}

QString DeviceRow::symbolName() const
{
    return m_symbol->symbolName();
}

QString DeviceRow::nameText() const
{
    return m_name->text();
}

QString DeviceRow::lastSeenText() const
{
    return m_lastSeen->text();
}

void DeviceRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Resolved at each paint, so a changed palette takes effect with the next repaint.
    painter.setBrush(Theme::surface().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

} // namespace ParvoxLead
