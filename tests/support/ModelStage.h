#pragma once
// Brings a model to a given state the way the app gets there: a scripted server answers its
// health probe, its fetches and its pairing calls; a bundle whose node only sleeps is launched
// through the launcher seam; the model runs its own start and refresh. Build the model from
// options(), then attach() it.

#include "FakeHttpServer.h"
#include "RecordingLauncher.h"
#include "RunTask.h"
#include "model/MacModel.h"
#include "model/PortOwner.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <memory>

namespace ParvoxTest {

class ModelStage {
public:
    explicit ModelStage(FakeHttpServer& server)
        : m_server(server)
    {
        QDir().mkpath(m_bundle.path() + QStringLiteral("/server"));
        QFile node(m_bundle.path() + QStringLiteral("/node"));
        if (node.open(QIODevice::WriteOnly)) {
            node.write("#!/bin/sh\nexec sleep 600\n");
            node.close();
            node.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        m_server.route("GET", "/health", [this](const RecordedRequest&) {
            const bool up = m_healthUp || (m_upOnceLaunched && launcher->processes.size() > m_launchedBefore);
            return FakeResponse::json(up ? 200 : 404, "{}");
        });
        serveLists();
        m_server.route("POST", "/internal/pairing-code", m_pairingAnswer);
    }

    // The pieces the stage drives; the rest of base is kept.
    ParvoxLead::MacModel::Options options(ParvoxLead::MacModel::Options base)
    {
        base.resourcesDirectory = m_bundle.path();
        base.launcher = launcher;
        base.portOwner = [this](quint16) { return m_verdict; };
        base.probePauseMs = 1;
        base.lateServerProbeMs = 1;
        base.restartDelayMs = 600000; // a stopped server stays stopped
        base.environment.insert(QStringLiteral("PARVOX_PUBLIC_URL"), QStringLiteral("https://mac.tail1234.ts.net:8443"));
        return base;
    }
    void attach(ParvoxLead::MacModel& model) { m_model = &model; }

    // The lists as the server gives them, taken in by one refresh.
    void devices(QList<ParvoxLead::Device> value)
    {
        m_devices = std::move(value);
        refresh();
    }
    void channels(QList<ParvoxLead::Channel> value)
    {
        m_channels = std::move(value);
        refresh();
    }
    void bots(QList<ParvoxLead::Bot> value)
    {
        m_bots = std::move(value);
        m_botsError.reset();
        refresh();
    }
    void botsError(QString message)
    {
        m_botsError = std::move(message);
        refresh();
    }
    // No error left by an earlier action: the refresh's channels fetch clears it.
    void noError() { refresh(); }

    void pairing(std::optional<ParvoxLead::Pairing> value)
    {
        QJsonDocument body;
        if (value) {
            QJsonObject object{{"code", value->code}, {"expires", value->expires}};
            if (value->url)
                object.insert("url", *value->url);
            body = QJsonDocument(object);
        }
        m_pairingAnswer = FakeResponse::json(200, value ? body.toJson(QJsonDocument::Compact) : QByteArray("null"));
        m_server.route("POST", "/internal/pairing-code", m_pairingAnswer);
        runTask(m_model->newPairingTask());
    }
    // An action the server refuses with message: the model shows it as its error.
    void actionError(const QString& message)
    {
        m_server.route("POST", "/internal/pairing-code",
                       FakeResponse::json(500, QJsonDocument(QJsonObject{{"error", QJsonObject{{"message", message}}}}).toJson()));
        runTask(m_model->newPairingTask());
        m_server.route("POST", "/internal/pairing-code", m_pairingAnswer);
    }

    // Server states, each reached by the model's own start.
    void external() { start(true, true); }
    void embedded() { start(false, true); }
    // The launched server killed: stopped, waiting to relaunch.
    void serverDies()
    {
        launcher->last()->kill();
        waitUntil([this] { return m_model->state().kind() == ParvoxLead::ServerState::Case::stopped; });
    }
    // A bundle without node: stopped with the reason of it (no launcher failure given).
    void nodeMissing()
    {
        QFile::remove(m_bundle.path() + QStringLiteral("/node"));
        start(false, false);
    }
    // node that cannot be started: stopped with "Lancement du serveur : " and why.
    void launchFails(const QString& why)
    {
        launcher->failure = why;
        start(false, false);
        launcher->failure.reset();
    }
    // A server of another user holds the port: stopped, not adopted.
    void foreignPort()
    {
        m_verdict = ParvoxLead::PortOwner::Verdict::foreign;
        start(true, false);
    }

    const std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();

private:
    void start(bool healthUp, bool upOnceLaunched)
    {
        m_healthUp = healthUp;
        m_upOnceLaunched = upOnceLaunched;
        m_launchedBefore = launcher->processes.size();
        runTask(m_model->start(), 20000);
    }

    void refresh()
    {
        serveLists();
        runTask(m_model->refreshTask());
    }

    void serveLists()
    {
        QJsonArray devices;
        for (const ParvoxLead::Device& d : m_devices) {
            QJsonObject object{{"id", d.id}, {"name", d.name}, {"platform", d.platform}, {"created_at", d.created_at}};
            if (d.last_seen_at)
                object.insert("last_seen_at", *d.last_seen_at);
            if (d.revoked_at)
                object.insert("revoked_at", *d.revoked_at);
            devices.append(object);
        }
        QJsonArray channels;
        for (const ParvoxLead::Channel& c : m_channels)
            channels.append(c.toJson());
        QJsonArray bots;
        for (const ParvoxLead::Bot& b : m_bots)
            bots.append(QJsonObject{{"name", b.name}, {"specialty", b.specialty}, {"paused", b.paused}});
        const auto json = [](const char* key, const QJsonArray& list) {
            return FakeResponse::json(200, QJsonDocument(QJsonObject{{key, list}}).toJson(QJsonDocument::Compact));
        };
        m_server.route("GET", "/internal/devices", json("devices", devices));
        m_server.route("GET", "/internal/channels", json("channels", channels));
        m_server.route("GET", "/internal/zeld-bots",
                       m_botsError ? FakeResponse::json(500, QJsonDocument(QJsonObject{{"error", QJsonObject{{"message", *m_botsError}}}}).toJson())
                                   : json("bots", bots));
    }

    FakeHttpServer& m_server;
    QTemporaryDir m_bundle;
    ParvoxLead::MacModel* m_model = nullptr;
    QList<ParvoxLead::Device> m_devices;
    QList<ParvoxLead::Channel> m_channels;
    QList<ParvoxLead::Bot> m_bots;
    std::optional<QString> m_botsError;
    FakeResponse m_pairingAnswer = FakeResponse::json(200, "null");
    ParvoxLead::PortOwner::Verdict m_verdict = ParvoxLead::PortOwner::Verdict::own;
    bool m_healthUp = false;
    bool m_upOnceLaunched = false;
    qsizetype m_launchedBefore = 0;
};

} // namespace ParvoxTest
