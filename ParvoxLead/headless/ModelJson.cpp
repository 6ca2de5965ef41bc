/*
 * Copies what the model exposes into a single JSON object: the lists become arrays first, then
 * everything is placed in one literal. Two local helpers settle the shape of the parts, one
 * turning a missing text into null and the other naming the server state's case. The model is only
 * read, through a const reference, and nothing is kept between calls, so each call builds a new
 * object.
 */
#include "ModelJson.h"

#include "model/MacModel.h"

#include <QJsonArray>

namespace ParvoxLead::ModelJson {

namespace {

// An absent value becomes an explicit null, so its key stays in the object. A text that is present
// but empty stays "", and a reader can tell the two apart.
QJsonValue optional(const std::optional<QString>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The keys vary with the case: stopped carries "reason" even when it is empty, while checking
// carries "note" only when there is a text. With an empty reason, checking gives just
// {"case":"checking"}.
QJsonObject state(const ServerState& s)
{
    switch (s.kind()) {
    case ServerState::Case::stopped:
        return {{QStringLiteral("case"), QStringLiteral("stopped")}, {QStringLiteral("reason"), s.reason()}};
    case ServerState::Case::checking:
        if (!s.reason().isEmpty()) // what the start waits for
            return {{QStringLiteral("case"), QStringLiteral("checking")}, {QStringLiteral("note"), s.reason()}};
        return {{QStringLiteral("case"), QStringLiteral("checking")}};
    case ServerState::Case::external:
        return {{QStringLiteral("case"), QStringLiteral("external")}};
    case ServerState::Case::embedded:
        return {{QStringLiteral("case"), QStringLiteral("embedded")}};
    }
    // A kind outside the four cases gives an empty object. Without a default label, a compiler
    // that warns on switches can point here when a case is added.
    return {};
}

} // namespace

QJsonObject snapshot(const MacModel& model)
{
    QJsonArray devices;
    for (const Device& d : model.devices()) {
        devices.append(QJsonObject{{QStringLiteral("id"), d.id},
                                   {QStringLiteral("name"), d.name},
                                   {QStringLiteral("platform"), d.platform},
                                   {QStringLiteral("created_at"), d.created_at},
                                   {QStringLiteral("last_seen_at"), optional(d.last_seen_at)},
                                   {QStringLiteral("revoked_at"), optional(d.revoked_at)}});
    }
    QJsonArray channels;
    for (const Channel& c : model.channels()) {
        // Unlike a device's id, a channel's may be absent and is then null.
        channels.append(QJsonObject{{QStringLiteral("id"), optional(c.id)},
                                    {QStringLiteral("name"), c.name},
                                    {QStringLiteral("target"), c.target}});
    }
    QJsonArray bots;
    for (const Bot& b : model.bots()) {
        bots.append(QJsonObject{{QStringLiteral("name"), b.name},
                                {QStringLiteral("specialty"), b.specialty},
                                {QStringLiteral("paused"), b.paused}});
    }
    // Stays null when no pairing is under way, so the key is present either way.
    QJsonValue pairing(QJsonValue::Null);
    if (const auto p = model.pairing()) {
        pairing = QJsonObject{{QStringLiteral("code"), p->code},
                              {QStringLiteral("url"), optional(p->url)},
                              {QStringLiteral("expires"), p->expires}};
    }
    return QJsonObject{{QStringLiteral("state"), state(model.state())},
                       {QStringLiteral("devices"), devices},
                       {QStringLiteral("channels"), channels},
                       {QStringLiteral("bots"), bots},
                       {QStringLiteral("botsError"), optional(model.botsError())},
                       {QStringLiteral("pairing"), pairing},
                       {QStringLiteral("error"), optional(model.error())},
                       {QStringLiteral("openAtLogin"), model.openAtLogin()},
                       {QStringLiteral("tailnetURL"), optional(model.tailnetURL())},
                       {QStringLiteral("configProblems"), QJsonArray::fromStringList(model.configProblems())}};
}

} // namespace ParvoxLead::ModelJson
