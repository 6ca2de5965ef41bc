#pragma once
// The white rounded card that holds the pairing QR code: the code at 220 × 220 with 12 of
// padding, 244 × 244 in all, white in light and dark alike so any camera reads it.

#include <QWidget>

namespace ParvoxLead {

class QRCodeView;

class QRCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int codeSide = 220;
    static constexpr int padding = 12;
    static constexpr qreal cornerRadius = 16;

    explicit QRCard(const QString& text, QWidget* parent = nullptr);

    QRCodeView* codeView() const { return m_code; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRCodeView* m_code;
};

} // namespace ParvoxLead
