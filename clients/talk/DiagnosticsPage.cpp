/*
 * Lays out a header row, with two buttons around the title, above a read-only text area. Nothing
 * is read at construction: the text stays empty until reload() is called, either by the code that
 * shows the page or by the "Actualiser" button. Leaving the page is passed on as a signal, since
 * the page does not hide itself.
 */
#include "DiagnosticsPage.h"

#include "ParvoxKit/Core/Diag.h"
#include "ParvoxKit/Widgets/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ParvoxKit;

DiagnosticsPage::DiagnosticsPage(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("Retour"));
    auto* title = new QLabel(QStringLiteral("Journal de diagnostic"));
    title->setFont(Typography::font(TextStyle::headline));
    auto* again = new QPushButton(QStringLiteral("Actualiser"));
    header->addWidget(back);
    header->addWidget(title, 1, Qt::AlignCenter);
    header->addWidget(again);
    column->addLayout(header);
    m_lines = new QPlainTextEdit;
    m_lines->setReadOnly(true);
    m_lines->setFont(Typography::systemFont(11, QFont::Normal, true));
    m_lines->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    column->addWidget(m_lines, 1);
    connect(back, &QPushButton::clicked, this, &DiagnosticsPage::back);
    connect(again, &QPushButton::clicked, this, &DiagnosticsPage::reload);
}

void DiagnosticsPage::reload()
{
    const QStringList lines = Diag::lines();
    // The whole text is replaced at each read, so earlier lines do not pile up, and an empty log
    // gives a sentence instead of a blank area.
    m_lines->setPlainText(lines.isEmpty() ? QStringLiteral("Aucune ligne pour l’instant.") : lines.join(QLatin1Char('\n')));
}
