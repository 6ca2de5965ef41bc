/*
 * Builds one window of sample controls, or a single talk button, and ties them to shared state.
 * The constructor assembles the sections made by the build functions; addButton records the talk
 * buttons in m_buttons, and captioned records control and label pairs in m_captions. The slider
 * writes m_level, which the buttons read through a callback, while the checkbox walks m_buttons.
 * fitHeight is for afterwards, once the window has its width.
 */
#include "GalleryWindow.h"

#include "ParvoxKit/Widgets/MessageRow.h"
#include "ParvoxKit/Widgets/ModePicker.h"
#include "ParvoxKit/Widgets/Panel.h"
#include "ParvoxKit/Widgets/StatusPill.h"
#include "ParvoxKit/Widgets/TalkButton.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

using namespace ParvoxKit;
using Phase = TalkButton::Phase;

namespace {

QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Typography::font(TextStyle::headline));
    return label;
}

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Typography::font(TextStyle::caption));
    label->setAlignment(Qt::AlignCenter);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Theme::muted().resolve(label));
    label->setPalette(p);
    return label;
}

// With no default case, a compiler that checks enum switches can point out a phase added without a
// name. A value outside the four gives an empty string.
QString phaseName(Phase phase)
{
    switch (phase) {
    case Phase::idle: return QStringLiteral("Au repos");
    case Phase::recording: return QStringLiteral("Enregistrement");
    case Phase::leadSpeaking: return QStringLiteral("L’agent parle");
    case Phase::busy: return QStringLiteral("Envoi");
    }
    return {};
}

} // namespace

GalleryWindow::GalleryWindow(Content content, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Galerie des contrôles"));
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::background().resolve(this));
    setPalette(p);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    // The early return leaves the rest unbuilt: captions() is empty, messagesPanel() and
    // levelSlider() are null, and m_level keeps its initial 0.45 since no slider writes it.
    if (content == Content::singleButton) {
        column->addWidget(addButton(Phase::recording, false, 300));
        return;
    }

    auto* top = new QHBoxLayout;
    top->setSpacing(24);
    auto* left = new QVBoxLayout;
    left->addWidget(heading(QStringLiteral("Bouton de parole")));
    left->addWidget(buildTalkButtons());
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(heading(QStringLiteral("Essayer")));
    right->addWidget(buildTryIt());
    right->addWidget(heading(QStringLiteral("Pastilles et panneau")));
    right->addWidget(buildPieces());
    right->addStretch();
    top->addLayout(left);
    top->addLayout(right);
    // The widgets put in left and right have had no parent so far; attaching top to the window's
    // own layout gives them one. Stretch 0 here against 1 on the last spacer sends spare height to
    // the bottom.
    column->addLayout(top, 0);
    column->addWidget(heading(QStringLiteral("Messages")));
    column->addWidget(buildMessages());
    column->addStretch(1);
}

// A button on the window's colour, reading the level slider; touches do nothing unless wired.
TalkButton* GalleryWindow::addButton(Phase phase, bool locked, int side)
{
    // The lambda reads m_level at each call, so a slider move needs no push to the buttons. It
    // captures this, so a button must not outlive the window; the layouts ensure that by making it
    // the window's descendant.
    auto* button = new TalkButton(phase, locked, [this] { return m_level; }, 0.62, {}, {});
    button->setFixedSize(side, side);
    button->setBackdrop(Theme::background());
    m_buttons << button;
    return button;
}

// A control with its caption right under it, in one cell, so no caption can drift towards the
// next row.
QWidget* GalleryWindow::captioned(QWidget* control, const QString& text, bool centred)
{
    auto* cell = new QWidget;
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* label = caption(text);
    // Centred, the control keeps its preferred width; without an alignment it fills the cell, as
    // the message rows do to wrap at the column's width.
    column->addWidget(control, 0, centred ? Qt::AlignHCenter : Qt::Alignment());
    column->addWidget(label);
    m_captions.append({control, label});
    return cell;
}

QWidget* GalleryWindow::buildTalkButtons()
{
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(16);
    int col = 0;
    // Phases run across and modes down: recording takes column 1, held at row 0 and locked at row
    // 1. That leaves row 2 for the slider and checkbox, which span the four columns.
    for (Phase phase : {Phase::idle, Phase::recording, Phase::leadSpeaking, Phase::busy}) {
        for (int row = 0; row < 2; ++row) {
            const bool locked = row == 1;
            const QString mode = locked ? QStringLiteral("Verrouillé") : QStringLiteral("Maintenir");
            layout->addWidget(captioned(addButton(phase, locked, 150), phaseName(phase) + QStringLiteral(" · ") + mode), row,
                              col);
        }
        ++col;
    }

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 8, 0, 0);
    auto* levelLabel = new QLabel(QStringLiteral("Niveau du micro"));
    auto* slider = new QSlider(Qt::Horizontal);
    m_slider = slider;
    slider->setRange(0, 100);
    // Rounding keeps a product that lands just under a whole number from losing a step: 0.45 gives
    // 45. Connecting after setValue means this first position is not written back to m_level.
    slider->setValue(int(std::lround(m_level * 100)));
    connect(slider, &QSlider::valueChanged, this, [this](int v) { m_level = v / 100.0; });
    auto* motion = new QCheckBox(QStringLiteral("Réduire les animations"));
    connect(motion, &QCheckBox::toggled, this, &GalleryWindow::setReduceMotion);
    controls->addWidget(levelLabel);
    controls->addWidget(slider, 1);
    controls->addSpacing(16);
    controls->addWidget(motion);
    layout->addLayout(controls, 2, 0, 1, 4);
    return grid;
}

QWidget* GalleryWindow::buildTryIt()
{
    // A button wired like the application would: start records, stop sends for a moment.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // addButton also lists this button in m_buttons, so the reduce-motion checkbox reaches it. Its
    // callbacks are set afterwards because they capture the pointer addButton returns.
    TalkButton* button = addButton(Phase::idle, m_locked, 180);
    button->setStart([button] { button->setPhase(Phase::recording); });
    button->setStop([button] {
        // Only a recording can be stopped: a stop while idle or busy is dropped, so it cannot
        // queue another timer.
        if (button->phase() != Phase::recording)
            return;
        button->setPhase(Phase::busy);
        // Passing the button as context cancels the callback if the button is destroyed within the
        // 1.2 seconds.
        QTimer::singleShot(1200, button, [button] { button->setPhase(Phase::idle); });
    });
    // The picker gets the mode from the first callback and reports a change through the second,
    // which must update both m_locked and the button, or the two would disagree.
    auto* picker = new ModePicker([this] { return m_locked; }, [this, button](bool v) {
        m_locked = v;
        button->setLocked(v);
    });
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addWidget(picker, 0, Qt::AlignHCenter);
    return box;
}

QWidget* GalleryWindow::buildPieces()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* pills = new QHBoxLayout;
    pills->addWidget(new StatusPill(QStringLiteral("En direct · 3 appareils"), Theme::live(), true));
    pills->addWidget(new StatusPill(QStringLiteral("Arrêté"), Theme::gray(), false));
    pills->addStretch();
    layout->addLayout(pills);

    auto* text = new QLabel(QStringLiteral("Un panneau : fond de surface, filet intérieur d’un pixel, sans marge ni ombre."));
    text->setWordWrap(true);
    text->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(panel(text, 14));
    return box;
}

QWidget* GalleryWindow::buildMessages()
{
    const ParvoxMessage fromAgent{QStringLiteral("g1"), QStringLiteral("to_ulmarin"),
                                  QStringLiteral("Le déploiement est terminé : les 214 tests passent, la revue attend ton avis."),
                                  QStringLiteral("delivered"), QStringLiteral("2025-03-01T14:05:09.123Z"), std::nullopt};
    const ParvoxMessage fromUser{QStringLiteral("g2"), QStringLiteral("from_ulmarin"),
                                 QStringLiteral("Parfait, lance la mise en production et préviens-moi quand c’est fini."),
                                 QStringLiteral("queued"), QStringLiteral("2025-03-01T14:06:30.000Z"), std::nullopt};
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(14);
    // Two passes over the same two messages give four rows: normal in column 0, compact in column
    // 1.
    for (bool compact : {false, true}) {
        auto* rows = new QWidget;
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        for (const ParvoxMessage& m : {fromAgent, fromUser}) {
            auto* r = new MessageRow(m, compact, [] {});
            r->setMinimumWidth(300);
            // The row's minimum hint is its height at 120 px, far taller than at the width it
            // gets here: left alone it holds the window that tall. Its height for its real
            // width still comes through the layout.
            QSizePolicy policy = r->sizePolicy();
            policy.setVerticalPolicy(QSizePolicy::Ignored);
            policy.setHeightForWidth(true);
            r->setSizePolicy(policy);
            column->addWidget(r);
        }
        grid->addWidget(captioned(rows, compact ? QStringLiteral("Compact") : QStringLiteral("Normal"), false), 0, compact ? 1 : 0,
                        Qt::AlignTop);
    }
    m_messagesPanel = panel(content, 16);
    return m_messagesPanel;
}

// Changes the height only. Call it once the width is settled, since the height found holds for
// that width alone; a layout without height-for-width leaves the size as it is.
void GalleryWindow::fitHeight()
{
    // adjustSize() sizes the rows for their narrowest width, which leaves empty room under them
    // once the window is wider; ask the layout for the height at the width it really has.
    if (QLayout* column = layout(); column && column->hasHeightForWidth())
        resize(width(), column->totalHeightForWidth(width()));
}

// Reaches the buttons listed at the moment of the toggle; one added later would not receive the
// setting by itself.
void GalleryWindow::setReduceMotion(bool reduce)
{
    for (TalkButton* button : m_buttons)
        button->setReduceMotion(reduce);
}
