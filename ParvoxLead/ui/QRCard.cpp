/*
 * Lays a QR code view in the middle of a fixed-size white card that it paints itself.
 */
#include "ui/QRCard.h"

#include "ui/QRCodeView.h"

#include <QPainter>

namespace ParvoxLead {

QRCard::QRCard(const QString& text, QWidget* parent) : QWidget(parent), m_code(new QRCodeView(text, this))
{
    setFixedSize(codeSide + 2 * padding, codeSide + 2 * padding);
    // The code image has no quiet zone of its own, so this padding is the light margin around it.
    m_code->setGeometry(padding, padding, codeSide, codeSide);
    setAccessibleName(QStringLiteral("QR d’appairage"));
}

void QRCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

} // namespace ParvoxLead
