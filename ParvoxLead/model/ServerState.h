#pragma once
// The embedded server's state as the views show it.

#include <QMetaType>
#include <QString>

namespace ParvoxLead {

class ServerState {
public:
    enum class Case { stopped, checking, external, embedded };

    static ServerState stopped(QString reason) { return ServerState(Case::stopped, std::move(reason)); }
    // note: what the start waits for, when there is more to say than "Démarrage…".
    static ServerState checking(QString note = {}) { return ServerState(Case::checking, std::move(note)); }
    static ServerState external() { return ServerState(Case::external); }
    static ServerState embedded() { return ServerState(Case::embedded); }

    ServerState() = default; // checking

    Case kind() const { return m_case; }
    QString reason() const { return m_reason; } // the stop's reason, or the start's note
    bool isActive() const { return m_case == Case::external || m_case == Case::embedded; }

    // The state as the status dot words it.
    QString statusText() const
    {
        switch (m_case) {
        case Case::checking: return m_reason.isEmpty() ? QStringLiteral("Démarrage…") : m_reason;
        case Case::external: return QStringLiteral("Serveur actif");
        case Case::embedded: return QStringLiteral("Serveur intégré actif");
        case Case::stopped: break;
        }
        return m_reason;
    }

    bool operator==(const ServerState& other) const
    {
        return m_case == other.m_case && m_reason == other.m_reason;
    }

private:
    explicit ServerState(Case c, QString reason = {}) : m_case(c), m_reason(std::move(reason)) {}

    Case m_case = Case::checking;
    QString m_reason;
};

} // namespace ParvoxLead

Q_DECLARE_METATYPE(ParvoxLead::ServerState)
