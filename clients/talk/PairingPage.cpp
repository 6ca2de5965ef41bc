/*
 * Builds the pairing form in code and keeps its two status lines in step with the flow. Buttons
 * and the Return key pass the fields' raw text to PairingFlow, which does the checking; nothing
 * comes back from those calls. The results arrive through the flow's change signals, which both
 * lead to update(), and that reads the flow's current state afresh.
 */
#include "PairingPage.h"

#include "PairingFlow.h"

#include "ParvoxKit/Widgets/Panel.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ParvoxKit;

namespace {

QLabel* text(const QString& content, TextStyle style, bool muted = false)
{
    // Created without a parent: the layout that takes the label gives it one, and with it an
    // owner.
    auto* label = new QLabel(content);
    label->setFont(Typography::font(style));
    label->setWordWrap(true);
    if (muted) {
        // The palette is read-only in place, so a copy is changed and set back. The colour is
        // resolved here once, for this label.
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Theme::muted().resolve(label));
        label->setPalette(p);
    }
    return label;
}

} // namespace

// The flow is kept by reference and must outlive the page. The status labels have to exist before
// the signals are connected, because update() uses them without a null check.
PairingPage::PairingPage(PairingFlow& flow, QWidget* parent) : QWidget(parent), m_flow(flow)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 20);
    column->setSpacing(12);
    column->addWidget(text(QStringLiteral("Appairer cet appareil"), TextStyle::title3));
    column->addWidget(text(QStringLiteral("Sur le Mac, ouvrez « Appairer un iPhone… » : copiez son lien d’appairage, ou "
                                          "notez son adresse et son code."),
                           TextStyle::subheadline, true));

    auto* linkBox = new QWidget;
    auto* linkLayout = new QVBoxLayout(linkBox);
    linkLayout->setContentsMargins(14, 12, 14, 14);
    linkLayout->setSpacing(8);
    linkLayout->addWidget(text(QStringLiteral("Lien d’appairage"), TextStyle::headline));
    // The fields are members because the slots below read them at the moment of the click; boxes
    // and buttons are owned by the widget tree alone.
    m_link = new QLineEdit;
    m_link->setPlaceholderText(QStringLiteral("parvox://pair?u=…"));
    m_link->setAccessibleName(QStringLiteral("Lien d’appairage"));
    linkLayout->addWidget(m_link);
    auto* paste = new QPushButton(QStringLiteral("Coller le lien"));
    auto* file = new QPushButton(QStringLiteral("Depuis un fichier…"));
    auto* withLink = new QPushButton(QStringLiteral("Appairer avec le lien"));
    withLink->setDefault(true);
    auto* linkButtons = new QHBoxLayout;
    linkButtons->addWidget(paste);
    linkButtons->addWidget(file);
    linkLayout->addLayout(linkButtons);
    linkLayout->addWidget(withLink);
    column->addWidget(panel(linkBox, 14));

    auto* codeBox = new QWidget;
    auto* codeLayout = new QVBoxLayout(codeBox);
    codeLayout->setContentsMargins(14, 12, 14, 14);
    codeLayout->setSpacing(8);
    codeLayout->addWidget(text(QStringLiteral("Adresse et code"), TextStyle::headline));
    m_address = new QLineEdit;
    m_address->setPlaceholderText(QStringLiteral("mon-mac.tailnet.ts.net:8443"));
    m_address->setAccessibleName(QStringLiteral("Adresse du Mac"));
    m_code = new QLineEdit;
    m_code->setPlaceholderText(QStringLiteral("Code affiché sur le Mac"));
    m_code->setAccessibleName(QStringLiteral("Code d’appairage"));
    auto* withCode = new QPushButton(QStringLiteral("Appairer avec le code"));
    codeLayout->addWidget(m_address);
    codeLayout->addWidget(m_code);
    codeLayout->addWidget(withCode);
    column->addWidget(panel(codeBox, 14));

    // Both status lines stay in the column for good and are shown or hidden, so their place under
    // the boxes is fixed.
    m_busy = text(QStringLiteral("Appairage en cours…"), TextStyle::footnote, true);
    m_error = text({}, TextStyle::footnote);
    QPalette p = m_error->palette();
    p.setColor(QPalette::WindowText, Theme::live());
    m_error->setPalette(p);
    column->addWidget(m_busy);
    column->addWidget(m_error);
    // Takes the spare height, so the form stays at the top of a tall window.
    column->addStretch(1);
    m_actions = {paste, file, withLink, withCode};

    connect(paste, &QPushButton::clicked, this, [this] {
        // The clipboard text is shown in the field and submitted at once, without a second click.
        // The flow gets the text itself rather than what a one-line field made of it.
        const QString clip = QGuiApplication::clipboard()->text().trimmed();
        m_link->setText(clip);
        m_flow.pairWithLink(clip);
    });
    connect(file, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Fichier du lien d’appairage"));
        // An empty path means the dialog was cancelled: nothing is tried and an error already
        // shown stays.
        if (!path.isEmpty())
            m_flow.pairWithLinkFile(path);
    });
    connect(withLink, &QPushButton::clicked, this, [this] { m_flow.pairWithLink(m_link->text()); });
    connect(m_link, &QLineEdit::returnPressed, this, [this] { m_flow.pairWithLink(m_link->text()); });
    connect(withCode, &QPushButton::clicked, this, [this] { m_flow.pairWithCode(m_address->text(), m_code->text()); });
    // Return submits from the code field, the last one to fill in; in the address field it is not
    // connected.
    connect(m_code, &QLineEdit::returnPressed, this, [this] { m_flow.pairWithCode(m_address->text(), m_code->text()); });
    connect(&m_flow, &PairingFlow::busyChanged, this, &PairingPage::update);
    connect(&m_flow, &PairingFlow::errorChanged, this, &PairingPage::update);
    // The flow may hold an error from before this page existed, such as the reason forget()
    // leaves, and no signal will repeat it.
    update();
}

// Hides QWidget::update(), so a call through a PairingPage refreshes the labels rather than asking
// for a repaint. It ignores the signals' arguments, so their order does not matter: when a retry
// starts, busyChanged shows the progress line with the old error still there, then errorChanged
// with "" hides the error.
void PairingPage::update()
{
    m_busy->setVisible(m_flow.busy());
    m_error->setText(m_flow.error());
    // A hidden label takes neither height nor the column's spacing; an empty visible one would
    // leave a gap.
    m_error->setVisible(!m_flow.error().isEmpty());
}
