#pragma once
// The kit's recent diagnostics lines, newest first, on a page of their own.

#include <QWidget>

class QPlainTextEdit;

class DiagnosticsPage : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosticsPage(QWidget* parent = nullptr);

    // Reads the lines again; the page shows them as they were when it was opened.
    void reload();

signals:
    void back();

private:
    QPlainTextEdit* m_lines;
};
