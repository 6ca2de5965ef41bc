#pragma once
// The first-run page: a pairing link (typed, pasted from the clipboard or read from a file) or
// the Mac's address and the code it shows. Reads PairingFlow and calls its actions.

#include <QWidget>

class PairingFlow;
class QLabel;
class QLineEdit;
class QPushButton;

class PairingPage : public QWidget {
    Q_OBJECT
public:
    explicit PairingPage(PairingFlow& flow, QWidget* parent = nullptr);

    QLineEdit* linkField() const { return m_link; }
    QLineEdit* codeField() const { return m_code; }
    QLabel* errorLabel() const { return m_error; }

private:
    void update();

    PairingFlow& m_flow;
    QLineEdit* m_link;
    QLineEdit* m_address;
    QLineEdit* m_code;
    QLabel* m_error;
    QLabel* m_busy;
    QList<QPushButton*> m_actions;
};
