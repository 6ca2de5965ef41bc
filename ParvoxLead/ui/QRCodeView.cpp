/*
 * Turns a text into a small image with one pixel per module and enlarges it when painting, so
 * setText() needs to do no more than store the text and ask for a repaint.
 */
#include "ui/QRCodeView.h"

#include <QPainter>
#include <qrencode.h>

namespace ParvoxLead {

QRCodeView::QRCodeView(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
}

QImage QRCodeView::image(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return {};
    // Version 0 lets the library choose the smallest that fits. The QRcode returned is ours to
    // free, once its modules are copied.
    QRcode* code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    const int side = code->width;
    QImage result(side, side, QImage::Format_Grayscale8);
    const unsigned char* module = code->data;
    for (int y = 0; y < side; ++y) {
        // Lines are fetched one by one because QImage aligns them to 4 bytes: 25 modules take 28,
        // while the library's data has no gaps.
        uchar* line = result.scanLine(y);
        for (int x = 0; x < side; ++x, ++module)
            line[x] = (*module & 1) ? 0 : 255; // bit 0: dark module
    }
    QRcode_free(code);
    return result;
}

void QRCodeView::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void QRCodeView::paintEvent(QPaintEvent*)
{
    const QImage code = image(m_text);
    if (code.isNull())
        return; // clear
    const QSize drawn = code.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false); // nearest neighbour: sharp modules
    painter.drawImage(target, code);
}

} // namespace ParvoxLead
