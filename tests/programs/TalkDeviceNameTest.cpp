// parvox-talk pairs under a name that says what and where, as parvox does, so that several
// pairings from one machine read apart in the Mac's device list.
#include "FakeHttpServer.h"
#include "PairingFlow.h"
#include "RunTask.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <gtest/gtest.h>

using ParvoxTest::FakeResponse;

TEST(TalkDeviceName, SaysWhatAndWhere)
{
    ParvoxTest::TempHome home;
    ParvoxTest::FakeHttpServer mac;
    ASSERT_TRUE(mac.listen());
    mac.route("POST", "/v1/pair", FakeResponse::json(200, R"({"deviceId":"d1","token":"t"})"));

    PairingFlow pairing;
    bool paired = false;
    QObject::connect(&pairing, &PairingFlow::paired, [&] { paired = true; });
    pairing.pairWithCode(mac.url().toString(), QStringLiteral("123456"));
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return paired || !pairing.error().isEmpty(); }, 10000));
    ASSERT_TRUE(paired) << pairing.error().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object().value(u"name").toString(),
              QStringLiteral("parvox-talk sur ") + QSysInfo::machineHostName());
}
