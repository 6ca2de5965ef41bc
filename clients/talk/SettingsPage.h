#pragma once
// The app's settings: which microphone records, from the inputs the system offers now.

#include <QWidget>

class QListWidget;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    // Lists the inputs again, the stored choice selected.
    void reload();
    QListWidget* inputList() const { return m_inputs; }

signals:
    void back();

private:
    QListWidget* m_inputs;
};
