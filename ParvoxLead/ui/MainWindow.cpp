#include "ui/MainWindow.h"

#include "model/Bundle.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "model/MacModel.h"
#include "ui/ChannelsSection.h"
#include "ui/Divider.h"
#include "ui/PairingPanel.h"

#include <QCloseEvent>
#include <QWindowStateChangeEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace ParvoxLead {

namespace Theme = ParvoxKit::Theme;

namespace {
constexpr int listsSpacing = 28;
constexpr int listsPadding = 24;
} // namespace

MainWindow::MainWindow(MacModel& model, DevicesSection::Clock clock, QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(model)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(Bundle::displayName());
    setAccessibleName(Bundle::displayName());

    m_pairing = new PairingPanel(m_model, this);
    m_pairing->setFixedHeight(windowHeight);

    auto* lists = new QWidget;
    auto* listsLayout = new QVBoxLayout(lists);
    listsLayout->setContentsMargins(listsPadding, listsPadding, listsPadding, listsPadding);
    listsLayout->setSpacing(listsSpacing);
    m_devices = new DevicesSection(m_model, std::move(clock), lists);
    m_channels = new ChannelsSection(m_model, lists);
    listsLayout->addWidget(m_devices);
    listsLayout->addWidget(m_channels);
    listsLayout->addStretch(1);

    m_lists = new QScrollArea(this);
    m_lists->setFrameShape(QFrame::NoFrame);
    m_lists->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lists->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_lists->setWidgetResizable(true);
    m_lists->setWidget(lists);
    // Transparent down to the window, which paints the theme's background.
    lists->setAutoFillBackground(false);
    m_lists->viewport()->setAutoFillBackground(false);
    m_lists->setFixedSize(listsWidth, windowHeight);
    m_lists->setAccessibleName(QStringLiteral("Appareils et canaux"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_pairing, 0, Qt::AlignTop);
    row->addWidget(new Divider(Qt::Vertical, this));
    row->addWidget(m_lists, 0, Qt::AlignTop);

    setFixedSize(PairingPanel::columnWidth + 2 * PairingPanel::padding + 1 + listsWidth, windowHeight);
    applyTint();
}

void MainWindow::present()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The platform repeats our own show as a spontaneous event once the window is mapped; one
    // refresh per appearance.
    if (!event->spontaneous()) {
        setWindowTitle(Bundle::displayName());
        m_model.refresh();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept(); // hidden; the model and its server keep running
    if (m_closingQuits)
        m_model.quit();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyTint();
    // Brought back from the dock or taskbar, the window comes on screen again.
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
            m_model.refresh();
    }
}

// The controls drawn by the platform style (checkboxes, the revoke buttons) take the ink as
// their accent, like the window's own texts.
void MainWindow::applyTint()
{
    if (m_tinting)
        return;
    m_tinting = true;
    QPalette tinted = palette();
    const QColor ink = Theme::ink().resolve(tinted);
    tinted.setColor(QPalette::Highlight, ink);
    tinted.setColor(QPalette::HighlightedText, Theme::paper().resolve(tinted));
    if (tinted != palette())
        setPalette(tinted);
    m_tinting = false;
}

void MainWindow::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::background().resolve(this));
}

} // namespace ParvoxLead
