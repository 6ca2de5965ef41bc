// The timestamp parser runs for every message row and device row drawn; target: under 2 µs a call.
#include "ParvoxKit/Core/ParvoxMessage.h"

#include <benchmark/benchmark.h>

using ParvoxKit::ParvoxMessage;

static void IsoDateUtc(benchmark::State& state)
{
    const QString text = QStringLiteral("2025-03-01T14:05:09.123Z");
    for (auto _ : state)
        benchmark::DoNotOptimize(ParvoxMessage::isoDate(text));
}
BENCHMARK(IsoDateUtc);

static void IsoDateOffsetAndLongFraction(benchmark::State& state)
{
    const QString text = QStringLiteral("2025-03-01T15:05:09.123456+01:00");
    for (auto _ : state)
        benchmark::DoNotOptimize(ParvoxMessage::isoDate(text));
}
BENCHMARK(IsoDateOffsetAndLongFraction);

static void IsoDateRejected(benchmark::State& state)
{
    const QString text = QStringLiteral("2025-03-01T14:05:09Z");
    for (auto _ : state)
        benchmark::DoNotOptimize(ParvoxMessage::isoDate(text));
}
BENCHMARK(IsoDateRejected);

// A message's date() as a row asks for it.
static void MessageDate(benchmark::State& state)
{
    const ParvoxMessage message{QStringLiteral("m1"), QStringLiteral("to_ulmarin"), QStringLiteral("Bonjour"),
                                QStringLiteral("delivered"), QStringLiteral("2025-03-01T14:05:09.123Z"), std::nullopt};
    for (auto _ : state)
        benchmark::DoNotOptimize(message.date());
}
BENCHMARK(MessageDate);

BENCHMARK_MAIN();
