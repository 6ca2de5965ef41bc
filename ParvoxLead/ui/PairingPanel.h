#pragma once
// The main window's left column, where an iPhone is paired: the server state, the model's
// pairing code as a QR card and as a code to type (or a hint when the server gave no link, or a
// placeholder before any code), the button that asks for a new code and the model's last error.

#include <QWidget>

class QVBoxLayout;

namespace ParvoxLead {

class MacModel;
class ProminentButton;
class QRCard;
class StatusDot;
class TextLabel;

class PairingPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 300;
    static constexpr int padding = 24;

    // QR card and code (a link to show), code only (no link) or placeholder (no pairing).
    enum class Form { qr, codeOnly, placeholder };

    explicit PairingPanel(MacModel& model, QWidget* parent = nullptr);

    Form form() const { return m_form; }
    QRCard* card() const { return m_card; }
    QString codeText() const;
    ProminentButton* requestButton() const { return m_button; }
    TextLabel* titleLabel() const { return m_title; }
    StatusDot* statusDot() const { return m_dot; }
    // The model's error as shown, empty when hidden.
    QString shownError() const;
    // Every text the panel shows, in no particular order.
    QStringList texts() const;

private:
    void syncPairing();
    void syncError();
    QWidget* codeBlock(const QString& code);

    MacModel& m_model;
    QVBoxLayout* m_layout;
    TextLabel* m_title;
    StatusDot* m_dot;
    QWidget* m_content = nullptr;
    QRCard* m_card = nullptr;
    TextLabel* m_code = nullptr;
    ProminentButton* m_button;
    TextLabel* m_error;
    Form m_form = Form::placeholder;
};

} // namespace ParvoxLead
