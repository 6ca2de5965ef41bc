/*
 * Builds a fixed-width panel whose buttons forward to the model or to the openWindow callback.
 * Data flows one way: the model's change signals lead to sync, which rereads the state, counts and
 * login setting, while clicks only send requests. When the panel is a window of its own it also
 * draws an edge and can close itself; embedded in a parent it does neither.
 */
#include "ui/MenuContent.h"

#include "model/Bundle.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"
#include "model/MacModel.h"
#include "ui/Divider.h"
#include "ui/ModelCheckBox.h"
#include "ui/PlainButton.h"
#include "ui/StatusDot.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ParvoxLead {

using ParvoxKit::TextStyle;
namespace Theme = ParvoxKit::Theme;
namespace Typography = ParvoxKit::Typography;

// The model is held by reference and must outlive the panel. openWindow may be empty.
MenuContent::MenuContent(MacModel& model, std::function<void()> openWindow, QWidget* parent)
    : QWidget(parent), m_model(model), m_openWindow(std::move(openWindow))
{
    const QString brand = Bundle::displayName();
    setFixedWidth(panelWidth);
    setAccessibleName(brand);

    auto* name = new TextLabel(brand, Typography::font(TextStyle::headline), Theme::ink(), TextLabel::Lines::one,
                               Qt::AlignLeft, this);
    // The name keeps its full width; a long state text takes the cut.
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_title = name;
    m_dot = new StatusDot(m_model.state(), this);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(name);
    header->addStretch(1);
    header->addWidget(m_dot);

    m_pair = new PlainButton(QStringLiteral("Appairer un iPhone…"), QStringLiteral("qrcode"), this);
    m_manage = new PlainButton(QStringLiteral("Appareils et canaux…"), QStringLiteral("slider.horizontal.3"), this);
    m_counts = new TextLabel({}, Typography::font(TextStyle::caption), Theme::muted(), TextLabel::Lines::one, Qt::AlignLeft, this);
    m_openAtLogin = new ModelCheckBox(QStringLiteral("Ouvrir à la connexion"), this);
    m_openAtLogin->setAccessibleName(m_openAtLogin->text());
    m_quit = new PlainButton(QStringLiteral("Quitter ") + brand, {}, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addWidget(new Divider(Qt::Horizontal, this));
    layout->addWidget(m_pair);
    layout->addWidget(m_manage);
    layout->addWidget(m_counts);
    layout->addWidget(new Divider(Qt::Horizontal, this));
    layout->addWidget(m_openAtLogin);
    layout->addWidget(m_quit);

    // The panel may already be closed when newPairing runs; by default a close only hides the
    // widget, so its members stay usable.
    connect(m_pair, &QAbstractButton::clicked, this, [this] {
        openWindowAndDismiss();
        m_model.newPairing();
    });
    connect(m_manage, &QAbstractButton::clicked, this, &MenuContent::openWindowAndDismiss);
    // The toggle asks the model to flip the registration and shows what the model then reports.
    connect(m_openAtLogin, &ModelCheckBox::requested, &m_model, [this] { m_model.toggleOpenAtLogin(); });
    connect(m_quit, &QAbstractButton::clicked, &m_model, &MacModel::quit);

    connect(&m_model, &MacModel::stateChanged, this, &MenuContent::sync);
    connect(&m_model, &MacModel::devicesChanged, this, &MenuContent::sync);
    connect(&m_model, &MacModel::channelsChanged, this, &MenuContent::sync);
    connect(&m_model, &MacModel::openAtLoginChanged, this, &MenuContent::sync);
    // Fills the counts label, created empty, and the check box before any signal arrives.
    sync();
}

QString MenuContent::countsText(qsizetype devices, qsizetype channels)
{
    return QStringLiteral("%1 appareil(s) · %2 canal(aux)").arg(devices).arg(channels);
}

// Rewrites all three displays whichever signal came, so the order of the model's signals does not
// matter.
void MenuContent::sync()
{
    m_dot->setState(m_model.state());
    m_counts->setText(countsText(m_model.devices().size(), m_model.channels().size()));
    // showValue sets the box without emitting requested; a plain setChecked would send the model's
    // own change back to it as a new toggle.
    m_openAtLogin->showValue(m_model.openAtLogin());
}

void MenuContent::openWindowAndDismiss()
{
    // With an empty callback nothing opens, but the panel may still close below.
    if (m_openWindow)
        m_openWindow();
    // As a popup or a passing window the panel goes once the window it opened comes forward.
    if (isWindow() && (windowType() == Qt::Popup || m_closesOnDeactivation))
        close();
}

void MenuContent::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // ActivationChange comes on gaining the focus as well as on losing it, so isActiveWindow picks
    // out the loss. The isVisible test skips a panel that is already hidden, such as one just
    // closed by openWindowAndDismiss.
    if (event->type() == QEvent::ActivationChange && m_closesOnDeactivation && isWindow() && isVisible()
        && !isActiveWindow())
        close();
}

void MenuContent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background().resolve(this));
    if (isWindow()) { // a frameless popup needs its own edge
        painter.setPen(Theme::border().resolve(this));
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the edge inside
        // the widget: at width 260 the sides lie at 0.5 and 259.5, covering 0 to 1 and 259 to 260.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

} // namespace ParvoxLead
