#pragma once
// For tests and benchmarks only: puts a MacModel in a given state without a server.

#include "model/MacModel.h"

namespace ParvoxLead {

class MacModelTestAccess {
public:
    static void setState(MacModel& m, ServerState v) { m.setState(std::move(v)); }
    // Lists given here count as fetched: actions are judged on them at once.
    static void setDevices(MacModel& m, QList<Device> v)
    {
        m.setDevices(std::move(v));
        m.m_firstRefreshDone = true;
    }
    static void setChannels(MacModel& m, QList<Channel> v) { m.setChannels(std::move(v)); }
    static void setBots(MacModel& m, QList<Bot> v)
    {
        m.setBots(std::move(v));
        m.m_firstRefreshDone = true;
    }
    static void setBotsError(MacModel& m, std::optional<QString> v) { m.setBotsError(std::move(v)); }
    static void setPairing(MacModel& m, std::optional<Pairing> v) { m.setPairing(std::move(v)); }
    static void setError(MacModel& m, std::optional<QString> v) { m.setError(MacModel::ErrorSource::action, std::move(v)); }
    static void setOpenAtLogin(MacModel& m, bool v) { m.setOpenAtLogin(v); }
    static void setTailnetURL(MacModel& m, std::optional<QString> v) { m.setTailnetURL(std::move(v)); }
    static bool isListening(const MacModel& m) { return m.m_listening; }
    static bool knowsLists(const MacModel& m) { return m.m_firstRefreshDone; }
};

} // namespace ParvoxLead
