/*
 * Shows the microphones on offer as a list and stores the one picked. The constructor builds the
 * page with an empty list, and reload() fills it from InputChoice and selects the stored choice.
 * Picking a row goes the other way, through currentItemChanged to InputChoice::choose. Each row
 * carries its input's id, with an empty id for the system default, so both directions must agree
 * on that convention.
 */
#include "SettingsPage.h"

#include "InputChoice.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMediaDevices>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ParvoxKit;

namespace {
constexpr int idRole = Qt::UserRole;
}

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("Retour"));
    auto* title = new QLabel(QStringLiteral("Réglages"));
    title->setFont(Typography::font(TextStyle::headline));
    header->addWidget(back);
    header->addWidget(title, 1, Qt::AlignCenter);
    // As wide as the back button on the other side, so that the title is centred on the page and
    // not just in the room left over.
    header->addSpacing(back->sizeHint().width());
    column->addLayout(header);

    auto* label = new QLabel(QStringLiteral("Micro"));
    label->setFont(Typography::font(TextStyle::subheadline, QFont::DemiBold));
    column->addWidget(label);
    m_inputs = new QListWidget;
    m_inputs->setAccessibleName(QStringLiteral("Micro"));
    column->addWidget(m_inputs, 1);
    auto* hint = new QLabel(QStringLiteral("Les sources « Monitor of … » enregistrent ce que joue une sortie du "
                                           "son, là où le serveur de son les propose."));
    hint->setWordWrap(true);
    hint->setFont(Typography::font(TextStyle::caption));
    QPalette p = hint->palette();
    p.setColor(QPalette::WindowText, Theme::muted().resolve(hint));
    hint->setPalette(p);
    column->addWidget(hint);

    connect(back, &QPushButton::clicked, this, &SettingsPage::back);
    connect(m_inputs, &QListWidget::currentItemChanged, this, [](QListWidgetItem* item) {
        if (!item)
            return;
        const QByteArray id = item->data(idRole).toByteArray();
        // The empty id of the first row becomes nullopt, meaning no input of the user's own
        // choosing; any other id is stored as it is.
        InputChoice::choose(id.isEmpty() ? std::nullopt : std::optional(id));
    });
    // A microphone plugged in or out while the page is open.
    auto* devices = new QMediaDevices(this);
    connect(devices, &QMediaDevices::audioInputsChanged, this, &SettingsPage::reload);
}

void SettingsPage::reload()
{
    // Without this, selecting a row below would run the handler that stores a choice: a chosen
    // microphone that is unplugged for a moment would be replaced by the system default.
    const QSignalBlocker block(m_inputs);
    m_inputs->clear();
    const std::optional<QByteArray> chosen = InputChoice::chosen();
    auto* system = new QListWidgetItem(QStringLiteral("Micro par défaut du système"), m_inputs);
    system->setData(idRole, QByteArray());
    // Stays selected when nothing is stored or the stored input is not in the list.
    QListWidgetItem* selected = system;
    for (const InputChoice::Input& input : InputChoice::available()) {
        auto* item = new QListWidgetItem(input.isDefault ? QStringLiteral("%1 (par défaut)").arg(input.description)
                                                         : input.description,
                                         m_inputs);
        item->setData(idRole, input.id);
        if (chosen && *chosen == input.id)
            selected = item;
    }
    m_inputs->setCurrentItem(selected);
}
