/*
 * Builds the talk page and keeps it in step with a Conversation, which holds all the state shown
 * here. Clicks, menu choices, typed text and the Space and Esc keys become calls on the
 * Conversation; its signals then lead back to three update methods that read the getters again and
 * redraw channels, status or lines. The build methods must run before followConversation() and the
 * first updates, because the updates use the widgets they create without checking them. One box
 * layout serves both the narrow and the wide form, and the page's width decides between them.
 */
#include "ConversationPage.h"

#include "MessageList.h"

#include "ParvoxKit/Core/Channels.h"
#include "ParvoxKit/Core/Pairing.h"
#include "ParvoxKit/Widgets/ModePicker.h"
#include "ParvoxKit/Widgets/StatusPill.h"
#include "ParvoxKit/Widgets/TalkButton.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

using namespace ParvoxKit;

namespace {

// Makes a wrapped, centred label that starts out hidden. It has no parent until a layout of the
// page takes it in.
QLabel* line(TextStyle style, const QColor& color)
{
    auto* label = new QLabel;
    label->setFont(Typography::font(style));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    // A label hidden explicitly stays hidden when its parent is shown, so it appears only once an
    // update method or setWide() calls setVisible(true).
    label->hide();
    return label;
}

// The button has its own phase type, so the two enums are matched by name here and may order their
// values differently. Without a default case, the compiler can warn when a Conversation phase is
// added and not handled.
TalkButton::Phase buttonPhase(Conversation::Phase phase)
{
    switch (phase) {
    case Conversation::Phase::idle: return TalkButton::Phase::idle;
    case Conversation::Phase::recording: return TalkButton::Phase::recording;
    case Conversation::Phase::leadSpeaking: return TalkButton::Phase::leadSpeaking;
    case Conversation::Phase::busy: return TalkButton::Phase::busy;
    }
    return TalkButton::Phase::idle;
}

} // namespace

ConversationPage::ConversationPage(Conversation& conversation, QWidget* parent)
    : QWidget(parent), m_conversation(conversation)
{
    // The page itself can hold the keyboard focus, by Tab or by click; without it, keyPressEvent()
    // would not get Space and Esc directly.
    setFocusPolicy(Qt::StrongFocus);

    QLayout* header = buildHeader();
    m_specialty = line(TextStyle::caption, Theme::muted().resolve(this));
    // Replaces the centring set by line(), so that the specialty lines up under the channel box.
    m_specialty->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_specialty->setAccessibleName(QStringLiteral("Spécialité du canal"));
    m_list = new MessageList([this](const QString& id) { m_conversation.replay(id); },
                             [this](const QString& id) { m_conversation.retryTurn(id); });

    auto* messagesColumn = new QWidget;
    auto* left = new QVBoxLayout(messagesColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(10);
    left->addLayout(header);
    left->addWidget(m_specialty);
    left->addWidget(m_list, 1);
    left->addLayout(buildTextRow());

    // A plain QBoxLayout rather than a QVBoxLayout, since setWide() turns its direction around
    // without rebuilding any widget.
    m_body = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_body->setContentsMargins(14, 12, 14, 14);
    m_body->setSpacing(12);
    m_body->addWidget(messagesColumn, 1);
    m_body->addWidget(buildTalkColumn(), 0);

    // Signals only tell of later changes, so the state the conversation already has is drawn once
    // by hand just after connecting.
    followConversation();
    updateChannels();
    m_list->setMessages(m_conversation.messages());
    updateStatus();
    updateLines();
    // Makes m_wide and the layout agree from the start; resizeEvent() acts only when the width
    // calls for the other form.
    setWide(false);
}

QLayout* ConversationPage::buildHeader()
{
    m_channels = new QComboBox;
    m_channels->setAccessibleName(QStringLiteral("Canal"));
    m_channels->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_channels->setMinimumContentsLength(8);
    // activated comes only from a choice by the user, so the setCurrentIndex() in updateChannels()
    // does not loop back into selectChannel().
    connect(m_channels, &QComboBox::activated, this, [this](int index) {
        m_conversation.selectChannel(m_channels->itemData(index).toString());
    });

    m_mute = new QToolButton;
    m_mute->setText(QStringLiteral("Sourdine"));
    // The button has no action of its own: a click opens the menu at once.
    m_mute->setPopupMode(QToolButton::InstantPopup);
    auto* muteMenu = new QMenu(m_mute);
    for (const auto& [title, minutes] : {std::pair{QStringLiteral("Pendant 15 minutes"), 15},
                                         std::pair{QStringLiteral("Pendant 1 heure"), 60},
                                         std::pair{QStringLiteral("Pendant 8 heures"), 480}}) {
        // The init capture gives each action its own copy of the number, which outlives the loop;
        // C++17 does not let a lambda capture a structured binding by its bare name.
        muteMenu->addAction(title, this, [this, minutes = minutes] { m_conversation.muteFor(minutes); });
    }
    muteMenu->addSeparator();
    muteMenu->addAction(QStringLiteral("Réactiver le son"), this, [this] { m_conversation.unmute(); });
    m_mute->setMenu(muteMenu);

    auto* journal = new QToolButton;
    journal->setText(QStringLiteral("Journal"));
    journal->setAccessibleName(QStringLiteral("Journal de diagnostic"));
    connect(journal, &QToolButton::clicked, this, &ConversationPage::diagnosticsRequested);
    auto* settings = new QToolButton;
    settings->setText(QStringLiteral("Réglages"));
    connect(settings, &QToolButton::clicked, this, &ConversationPage::settingsRequested);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(m_channels, 1);
    header->addWidget(m_mute);
    header->addWidget(journal);
    header->addWidget(settings);
    return header;
}

QLayout* ConversationPage::buildTextRow()
{
    m_text = new QLineEdit;
    m_text->setPlaceholderText(QStringLiteral("Écrire un message…"));
    m_text->setAccessibleName(QStringLiteral("Message"));
    // Keys typed in the field reach it before the page, so Esc is caught on the way in by
    // eventFilter().
    m_text->installEventFilter(this);
    auto* send = new QPushButton(QStringLiteral("Envoyer"));
    // The field keeps the text until it is sent: a failed send loses nothing.
    const auto sendText = [this] { m_conversation.sendText(m_text->text()); };
    connect(send, &QPushButton::clicked, this, sendText);
    connect(m_text, &QLineEdit::returnPressed, this, sendText);
    // The field is cleared only if it still holds what was sent. With "Bonjour " in the field,
    // textSent("Bonjour") clears it, as the spaces are trimmed first; if the user has gone on to
    // "Bonjour Paul" meanwhile, the new text stays.
    connect(&m_conversation, &Conversation::textSent, this, [this](const QString& text) {
        if (m_text->text().trimmed() == text)
            m_text->clear();
    });

    auto* textRow = new QHBoxLayout;
    textRow->setSpacing(8);
    textRow->addWidget(m_text, 1);
    textRow->addWidget(send);
    return textRow;
}

QWidget* ConversationPage::buildTalkColumn()
{
    m_pill = new StatusPill(QString(), Theme::gray(), false);
    // The button keeps no link to the conversation: it reads the level and starts or stops a note
    // through these callbacks. Its phase and lock are pushed to it by updateStatus() and the
    // lockedChanged handler.
    m_talk = new TalkButton(TalkButton::Phase::idle, m_conversation.locked(), [this] { return m_conversation.level(); },
                            0.62, [this] { m_conversation.startTalking(); }, [this] { m_conversation.stopTalking(); });
    m_talk->setBackdrop(Theme::background());
    m_picker = new ModePicker([this] { return m_conversation.locked(); },
                              [this](bool locked) { m_conversation.setLocked(locked); });
    m_hint = line(TextStyle::caption2, Theme::muted().resolve(this));
    m_hint->setText(QStringLiteral("Espace : maintenir pour parler · Échap : annuler"));
    m_notice = line(TextStyle::footnote, Theme::muted().resolve(this));
    m_error = line(TextStyle::footnote, Theme::live());
    m_retry = new QPushButton(QStringLiteral("Renvoyer"));
    m_retry->hide();
    connect(m_retry, &QPushButton::clicked, this, [this] { m_conversation.retrySend(); });
    m_repair = new QPushButton(QStringLiteral("Appairer de nouveau"));
    m_repair->hide();
    connect(m_repair, &QPushButton::clicked, this, &ConversationPage::repairRequested);

    // Kept as a widget and not just a layout, so that setWide() can fix the width of the whole
    // column.
    m_talkColumn = new QWidget;
    auto* talk = new QVBoxLayout(m_talkColumn);
    talk->setContentsMargins(0, 0, 0, 0);
    talk->setSpacing(8);
    talk->addStretch(1); // centred in its own column on a desktop; no room to spare on a phone
    talk->addWidget(m_pill, 0, Qt::AlignHCenter);
    talk->addWidget(m_notice);
    talk->addWidget(m_error);
    talk->addWidget(m_retry, 0, Qt::AlignHCenter);
    talk->addWidget(m_repair, 0, Qt::AlignHCenter);
    talk->addWidget(m_talk, 0, Qt::AlignHCenter);
    talk->addWidget(m_picker, 0, Qt::AlignHCenter);
    talk->addWidget(m_hint);
    talk->addStretch(1);
    return m_talkColumn;
}

// Ties each signal to the update that reads what it changed. The arguments of most signals are
// dropped, because the updates ask the getters for the full state.
void ConversationPage::followConversation()
{
    connect(&m_conversation, &Conversation::channelsChanged, this, &ConversationPage::updateChannels);
    connect(&m_conversation, &Conversation::messagesChanged, this,
            [this] { m_list->setMessages(m_conversation.messages()); });
    connect(&m_conversation, &Conversation::lockedChanged, this, [this](bool locked) {
        m_talk->setLocked(locked);
        // The picker was given a callback that reads locked(), so it only needs telling to look
        // again.
        m_picker->refresh();
    });
    connect(&m_conversation, &Conversation::phaseChanged, this, &ConversationPage::updateStatus);
    connect(&m_conversation, &Conversation::liveChanged, this, &ConversationPage::updateStatus);
    connect(&m_conversation, &Conversation::muteChanged, this, &ConversationPage::updateStatus);
    // The phase is followed a second time because the resend button's visibility depends on it, as
    // well as the status.
    connect(&m_conversation, &Conversation::phaseChanged, this, &ConversationPage::updateLines);
    connect(&m_conversation, &Conversation::noticeChanged, this, &ConversationPage::updateLines);
    connect(&m_conversation, &Conversation::errorChanged, this, &ConversationPage::updateLines);
    connect(&m_conversation, &Conversation::pendingRecordingChanged, this, &ConversationPage::updateLines);
    connect(&m_conversation, &Conversation::pendingTextChanged, this, &ConversationPage::updateLines);
    connect(&m_conversation, &Conversation::unauthorizedChanged, this, &ConversationPage::updateLines);
}

QString ConversationPage::channelTitle(const QString& name, bool news)
{
    return news ? QStringLiteral("%1 ●").arg(name) : name;
}

// The first match wins: a phase in progress hides the mute state, and mute hides the live state.
// While a note is recorded on a muted conversation, the pill says "Enregistrement…".
QString ConversationPage::statusText() const
{
    switch (m_conversation.phase()) {
    case Conversation::Phase::recording: return QStringLiteral("Enregistrement…");
    case Conversation::Phase::busy: return QStringLiteral("Envoi…");
    case Conversation::Phase::leadSpeaking: return QStringLiteral("%1 parle").arg(Pairing::agentName(QSettings()));
    case Conversation::Phase::idle: break;
    }
    if (m_conversation.muted()) {
        // A mute may have no end time, and then the word stands alone. An end time is turned into
        // local time: 13:30 UTC reads 15:30 where the clock is two hours ahead.
        if (const auto until = m_conversation.mutedUntil())
            return QStringLiteral("Sourdine jusqu’à %1").arg(until->toLocalTime().toString(QStringLiteral("HH:mm")));
        return QStringLiteral("Sourdine");
    }
    return m_conversation.live() ? QStringLiteral("En direct") : QStringLiteral("Prêt");
}

void ConversationPage::updateStatus()
{
    const Conversation::Phase phase = m_conversation.phase();
    m_talk->setPhase(buttonPhase(phase));
    const bool active = phase == Conversation::Phase::recording || phase == Conversation::Phase::leadSpeaking;
    m_pill->setText(statusText());
    // The live colour means recording, speaking, or idle with live events and no mute. A busy
    // phase is therefore gray even when the live events are connected.
    if (active || (phase == Conversation::Phase::idle && m_conversation.live() && !m_conversation.muted()))
        m_pill->setColor(DynamicColor{Theme::live(), Theme::live()});
    else
        m_pill->setColor(Theme::gray());
    // Stricter than the colour: an idle "En direct" pill has the live colour but is not set live.
    m_pill->setLive(active);
    m_mute->setText(m_conversation.muted() ? QStringLiteral("Sourdine ✓") : QStringLiteral("Sourdine"));
}

void ConversationPage::updateLines()
{
    m_notice->setText(m_conversation.notice());
    m_notice->setVisible(!m_conversation.notice().isEmpty());
    m_error->setText(m_conversation.error());
    m_error->setVisible(!m_conversation.error().isEmpty());
    const bool unauthorized = m_conversation.unauthorized();
    // The visible label is the same for both kinds of send, so the accessible name says which one
    // waits. The recording is named first when both are pending.
    m_retry->setAccessibleName(m_conversation.hasPendingRecording() ? QStringLiteral("Renvoyer l’enregistrement")
                                                                    : QStringLiteral("Renvoyer le texte"));
    // Hidden during a send, so that it can't be asked for twice, and hidden when the device is no
    // longer known, where only the pairing button below is of use.
    m_retry->setVisible(!unauthorized && m_conversation.hasPendingSend() && m_conversation.phase() != Conversation::Phase::busy);
    m_repair->setVisible(unauthorized);
}

// Rebuilds the whole box on every change, then puts the selection, the specialty and the messages
// back in line with the current channel.
void ConversationPage::updateChannels()
{
    // Choosing a channel makes its name the agent's.
    const QString agent = Pairing::agentName(QSettings());
    m_talk->setAgentName(agent);
    // clear(), addItem() and setCurrentIndex() all move the current index; the box's own signals
    // stay blocked until the method returns.
    const QSignalBlocker block(m_channels);
    m_channels->clear();
    const QList<ParvoxChannel> channels = m_conversation.channels();
    for (const ParvoxChannel& channel : channels) {
        m_channels->addItem(channelTitle(channel.name, m_conversation.hasNews(channel.id)), channel.id);
        // A screen reader gets words in place of the "●" mark. The item just added is the last,
        // hence count() - 1.
        if (m_conversation.hasNews(channel.id))
            m_channels->setItemData(m_channels->count() - 1, QStringLiteral("%1, nouvelle réponse").arg(channel.name),
                                    Qt::AccessibleTextRole);
    }
    // With no channels, one row with the agent's name and an empty id keeps the box from being
    // blank.
    if (channels.isEmpty())
        m_channels->addItem(agent, QString());
    const std::optional<QString> current = m_conversation.currentChannelId();
    // findData() gives -1 when the current channel is not in the list; the max() below turns that
    // into the first row, as -1 would show no selection.
    const int index = current ? m_channels->findData(*current) : 0;
    m_channels->setCurrentIndex(std::max(0, index));
    std::optional<QString> specialty;
    for (const ParvoxChannel& channel : channels) {
        // Without a current channel, or when it has no specialty, the value stays empty and the
        // label is hidden.
        if (current && channel.id == *current)
            specialty = channel.specialty;
    }
    m_specialty->setText(specialty.value_or(QString()));
    m_specialty->setVisible(specialty && !specialty->isEmpty());
    // messages() depends on the current channel, which may have changed along with the list.
    m_list->setMessages(m_conversation.messages());
}

void ConversationPage::setWide(bool wide)
{
    m_wide = wide;
    m_body->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Equal minimum and maximum pin the column at 300 pixels when wide; 0 and QWIDGETSIZE_MAX lift
    // both limits again.
    m_talkColumn->setMinimumWidth(wide ? 300 : 0);
    m_talkColumn->setMaximumWidth(wide ? 300 : QWIDGETSIZE_MAX);
    const int side = wide ? 240 : 170;
    m_talk->setFixedSize(side, side);
    // The keyboard hint is shown only in the wide form, which leaves more room on the narrow one.
    m_hint->setVisible(wide);
}

void ConversationPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A width equal to wideFrom already counts as wide. Resizes that stay on one side of it leave
    // the layout alone.
    const bool wide = width() >= wideFrom;
    if (wide != m_wide)
        setWide(wide);
}

// Handles both press and release, and returns true when the key is used up; the callers pass the
// rest to QWidget. Esc acts on press alone, so its release comes back false.
bool ConversationPage::handleKey(QKeyEvent* event, bool press)
{
    if (event->key() == Qt::Key_Escape && press) {
        m_conversation.cancelTalking();
        return true;
    }
    // Held keys can send repeated releases as well as presses. Were they not swallowed here,
    // holding Space could stop and restart the note over and over.
    if (event->key() != Qt::Key_Space || event->isAutoRepeat())
        return event->key() == Qt::Key_Space; // repeats of a held space do nothing
    // When locked, one press acts like a press of the button and the release does nothing;
    // otherwise talking lasts from press to release.
    if (m_conversation.locked()) {
        if (press)
            m_talk->accessibilityPress();
    } else if (press) {
        m_conversation.startTalking();
    } else {
        m_conversation.stopTalking();
    }
    return true;
}

void ConversationPage::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event, true))
        QWidget::keyPressEvent(event);
}

void ConversationPage::keyReleaseEvent(QKeyEvent* event)
{
    if (!handleKey(event, false))
        QWidget::keyReleaseEvent(event);
}

bool ConversationPage::eventFilter(QObject* watched, QEvent* event)
{
    // In the text field a space is a space; Esc still cancels a recording.
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        // The event type was checked just above, which is what makes this static_cast valid.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && m_conversation.phase() == Conversation::Phase::recording) {
            m_conversation.cancelTalking();
            // Returning true keeps this Esc from going any further, to the field or from there to
            // the page.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
