// Configuration parsing and strict decoding at sizes well past real use.

#include "model/EnvConfig.h"
#include "model/Records.h"

#include <benchmark/benchmark.h>

using namespace ParvoxLead;

static void EnvFile10000Lines(benchmark::State& state)
{
    QString text;
    for (int i = 0; i < 10000; ++i) {
        // Four line shapes take turns, 2,500 of each: i = 0 is an export with equals signs inside
        // its quotes, 1 an indented comment, 2 a key with spaces around the equals sign, 3 a plain
        // pair.
        switch (i % 4) {
        case 0: text += QStringLiteral("export PARVOX_KEY_%1=\"value %1 = with equals\"\n").arg(i); break;
        case 1: text += QStringLiteral("  # comment line %1\n").arg(i); break;
        case 2: text += QStringLiteral("KEY_%1 = 'quoted'\n").arg(i); break;
        default: text += QStringLiteral("PLAIN_%1=%1\n").arg(i); break;
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(EnvConfig::parse(text));
}
BENCHMARK(EnvFile10000Lines)->Unit(benchmark::kMillisecond);

static void Decode10000Devices(benchmark::State& state)
{
    QByteArray body = R"({"devices":[)";
    for (int i = 0; i < 10000; ++i) {
        if (i)
            body += ',';
        // %3 has no quotes around it because its value is either a quoted date or a bare null.
        // Device 0 is watchos with null, device 1 ios with a date.
        body += QStringLiteral(R"({"id":"dev-%1","name":"iPhone de Camille %1","platform":"%2","created_at":"2025-03-01T14:05:09.123Z","last_seen_at":%3,"revoked_at":null})")
                    .arg(i)
                    .arg(i % 3 ? "ios" : "watchos")
                    .arg(i % 2 ? QStringLiteral("\"2025-03-02T10:00:00.000Z\"") : QStringLiteral("null"))
                    .toUtf8();
    }
    body += "]}";
    // The body is built beforehand, so only the decoding is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeDevices(body));
}
BENCHMARK(Decode10000Devices)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
