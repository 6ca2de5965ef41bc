#pragma once
// A text drawn as a QR code (the UTF-8 bytes, error correction M), its modules kept sharp at any
// size; nothing is drawn when the text cannot be encoded. The code is made anew on every paint.

#include <QImage>
#include <QWidget>

namespace ParvoxLead {

class QRCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QRCodeView(const QString& text = {}, QWidget* parent = nullptr);

    // One image pixel per module, black on white, without a quiet zone; a null image when the
    // text cannot be encoded (empty, or too long for a QR code).
    static QImage image(const QString& text);

    QString text() const { return m_text; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace ParvoxLead
