#pragma once
// What the view tests share: a model in a fresh HOME, pointed at a scripted local server that
// the stage drives, so that the views see the states the model reaches and their actions can be
// seen as requests; and PNG snapshots.

#include "FakeHttpServer.h"
#include "ModelStage.h"
#include "RunTask.h"
#include "TestEnvironment.h"
#include "model/LoginItem.h"
#include "model/MacModel.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace ParvoxTest {

// Open-at-login with a switchable failure.
class FakeLoginItem : public ParvoxLead::LoginItem {
public:
    bool enabled = false;
    std::optional<QString> failure;
    int calls = 0;

    bool isEnabled() const override { return enabled; }
    std::optional<QString> registerItem() override { return flip(true); }
    std::optional<QString> unregisterItem() override { return flip(false); }

private:
    std::optional<QString> flip(bool value)
    {
        ++calls;
        if (failure)
            return failure;
        enabled = value;
        return std::nullopt;
    }
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        model = makeModel();
    }

    // A fresh model, and a stage for it (the one of an earlier model is dropped).
    std::unique_ptr<ParvoxLead::MacModel> makeModel()
    {
        stage = std::make_unique<ModelStage>(server);
        auto made = std::make_unique<ParvoxLead::MacModel>(stage->options(options()));
        stage->attach(*made);
        return made;
    }

    ParvoxLead::MacModel::Options options()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PARVOX_PORT"), QString::number(server.port()));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
        return ParvoxLead::MacModel::Options{
            .environment = environment,
            .loginItem = loginItem,
            .autoStart = false,
            .terminateApplication = [this] { ++terminations; },
        };
    }

    // Requests whose method and path match, so far.
    int requestsTo(const QByteArray& method, const QByteArray& path) const
    {
        int count = 0;
        for (const RecordedRequest& request : server.requests())
            count += request.method == method && request.path == path;
        return count;
    }

    TempHome home;
    FakeHttpServer server;
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    int terminations = 0;
    std::unique_ptr<ModelStage> stage;
    std::unique_ptr<ParvoxLead::MacModel> model;
};

// Lays the widget out on the offscreen screen, draws it and saves it as <name>.png.
inline QImage snapshot(QWidget& widget, const QString& name)
{
    if (!widget.isVisible()) {
        widget.show();
        QApplication::processEvents();
    }
    QApplication::processEvents();
    const QImage image = widget.grab().toImage();
    image.save(artifactPath(name + QStringLiteral(".png")));
    return image;
}

inline ParvoxLead::Device device(const QString& id, const QString& name, const QString& platform,
                                 std::optional<QString> lastSeen = std::nullopt)
{
    return {id, name, platform, QStringLiteral("2025-05-01T09:00:00.000Z"), std::move(lastSeen), std::nullopt};
}

} // namespace ParvoxTest
