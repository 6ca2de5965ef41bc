/*
 * Draws the pairing column from the model and keeps no pairing data of its own. A button click
 * goes straight to MacModel::newPairing; the content changes when the model emits a signal and the
 * panel reads it again. syncPairing picks one of three forms and builds its widgets anew under
 * m_content, while syncError works on a label that outlives the forms. The constructor runs both
 * once, so the panel is right before the first signal.
 */
#include "ui/PairingPanel.h"

#include "model/Bundle.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"
#include "model/MacModel.h"
#include "ui/ProminentButton.h"
#include "ui/QRCard.h"
#include "ui/StatusDot.h"
#include "ui/SymbolView.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ParvoxLead {

using ParvoxKit::TextStyle;
namespace Theme = ParvoxKit::Theme;
namespace Typography = ParvoxKit::Typography;

namespace {
// Used for the outer column and for the one inside m_content, so the gaps match across the
// nesting.
constexpr int spacing = 16;

TextLabel* mutedText(const QString& text, TextStyle style, Qt::Alignment alignment, QWidget* parent)
{
    return new TextLabel(text, Typography::font(style), Theme::muted(), TextLabel::Lines::wrapped, alignment, parent);
}
} // namespace

PairingPanel::PairingPanel(MacModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setFixedWidth(columnWidth + 2 * padding);

    auto* title = new TextLabel(QStringLiteral("Appairer un iPhone"), Typography::font(TextStyle::title3, QFont::Bold),
                                Theme::ink(), TextLabel::Lines::one, Qt::AlignLeft, this);
    // The title keeps its full width; a long state text takes the cut.
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_title = title;
    m_dot = new StatusDot(m_model.state(), this);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_dot);

    m_button = new ProminentButton({}, this);
    m_error = mutedText({}, TextStyle::caption, Qt::AlignHCenter, this);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(spacing);
    m_layout->addLayout(header);
    // Configuration that cannot be used as written stays said beside the state, whatever happens.
    if (!m_model.configProblems().isEmpty()) {
        m_layout->addWidget(mutedText(m_model.configProblems().join(u'\n'), TextStyle::caption, Qt::AlignLeft, this));
    }

    connect(m_button, &QAbstractButton::clicked, &m_model, &MacModel::newPairing);
    connect(&m_model, &MacModel::stateChanged, this, [this] { m_dot->setState(m_model.state()); });
    connect(&m_model, &MacModel::pairingChanged, this, &PairingPanel::syncPairing);
    connect(&m_model, &MacModel::errorChanged, this, &PairingPanel::syncError);
    // Needs m_layout, m_button and m_error, so it comes after they are made.
    syncPairing();
    syncError();
}

// Returns a block without a parent; adding it to the content layout makes it a child of m_content,
// so it dies with the form. As a side effect m_code is set to the code's label, which is why
// syncPairing clears m_code before it builds a form and not after.
QWidget* PairingPanel::codeBlock(const QString& code)
{
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(mutedText(QStringLiteral("Ou saisissez le code"), TextStyle::caption, Qt::AlignHCenter, block), 0,
                      Qt::AlignHCenter);
    m_code = new TextLabel(code, Typography::systemFont(30, QFont::Bold, true), Theme::ink(), TextLabel::Lines::one,
                           Qt::AlignHCenter, block);
    layout->addWidget(m_code, 0, Qt::AlignHCenter);
    return block;
}

void PairingPanel::syncPairing()
{
    const std::optional<Pairing> pairing = m_model.pairing();
    // The missing pairing is tested first, since pairing->url may be read only when there is one.
    // A pairing whose url holds no value gives codeOnly.
    m_form = !pairing ? Form::placeholder : pairing->url ? Form::qr : Form::codeOnly;

    // The form's items are rebuilt from the model; the header, button and error stay.
    while (m_layout->count() > 1)
        delete m_layout->takeAt(1);
    // Deleting a layout item does not delete its widget, so m_button and m_error survive the loop
    // above and are added again below. m_content has to go explicitly and takes its children with
    // it; on the first call it is null and the delete does nothing.
    delete m_content; // nothing in it can be the sender of the signal that led here
    // Both pointed into the deleted content. A form that does not set them leaves them null, which
    // codeText() turns into an empty string.
    m_card = nullptr;
    m_code = nullptr;
    m_content = new QWidget(this);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(spacing);
    const QString validity = QStringLiteral("Valable 5 minutes, une seule fois.");

    switch (m_form) {
    case Form::qr:
        m_card = new QRCard(*pairing->url, m_content);
        content->addWidget(m_card, 0, Qt::AlignHCenter);
        content->addWidget(mutedText(QStringLiteral("Scannez ce QR dans l’app ") + Bundle::displayName()
                                         + QStringLiteral(" sur l’iPhone."),
                                     TextStyle::callout, Qt::AlignHCenter, m_content));
        content->addWidget(codeBlock(pairing->code), 0, Qt::AlignHCenter);
        content->addWidget(mutedText(validity, TextStyle::caption, Qt::AlignHCenter, m_content), 0, Qt::AlignHCenter);
        break;
    case Form::codeOnly:
        content->addWidget(mutedText(QStringLiteral("Pas de QR : ajoutez PARVOX_PUBLIC_URL (l’adresse Tailscale du Mac) à la config."),
                                     TextStyle::callout, Qt::AlignLeft, m_content));
        content->addWidget(codeBlock(pairing->code), 0, Qt::AlignHCenter);
        content->addWidget(mutedText(validity, TextStyle::caption, Qt::AlignHCenter, m_content), 0, Qt::AlignHCenter);
        break;
    case Form::placeholder:
        // Equal stretches above and below keep the symbol and its text in the middle of the height
        // the form is given.
        content->addStretch(1);
        content->addWidget(new SymbolView(QStringLiteral("qrcode"), Theme::muted(), 64, m_content), 0, Qt::AlignHCenter);
        content->addWidget(mutedText(QStringLiteral("Le QR relie un iPhone à ce Mac par Tailscale."), TextStyle::callout,
                                     Qt::AlignHCenter, m_content));
        content->addStretch(1);
        break;
    }

    // The placeholder fills the column's height and so centres itself; the other forms sit at
    // the top with the button right under them.
    const bool fills = m_form == Form::placeholder;
    m_layout->addWidget(m_content, fills ? 1 : 0);
    m_layout->addWidget(m_button);
    m_layout->addWidget(m_error);
    if (!fills)
        m_layout->addStretch(1);
    // A code taken away once used or expired is renewed, not shown for the first time.
    m_button->setText(pairing || m_model.pairingSpent() ? QStringLiteral("Nouveau QR") : QStringLiteral("Afficher le QR"));
}

void PairingPanel::syncError()
{
    const std::optional<QString> error = m_model.error();
    m_error->setText(error.value_or(QString()));
    // A hidden label takes no room in the layout, so the column closes up when the error goes.
    m_error->setVisible(error.has_value());
}

QString PairingPanel::codeText() const
{
    return m_code ? m_code->text() : QString();
}

// isHidden() reports what setVisible() asked for; isVisible() would also be false while the window
// is not open, and the error would read as empty.
QString PairingPanel::shownError() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

// Collects TextLabel descendants at any depth, hence those inside m_content too. The button and
// the status dot are not TextLabels, so their texts are not in the list.
QStringList PairingPanel::texts() const
{
    QStringList result;
    for (const TextLabel* label : findChildren<TextLabel*>()) {
        if (!label->isHidden() && !label->text().isEmpty())
            result.append(label->text());
    }
    return result;
}

} // namespace ParvoxLead
