// Opening a push payload (target: under 20 µs) and logging a diagnostics line with a full
// store of 60 lines (target: under 200 µs).
#include "ParvoxKit/Core/Diag.h"
#include "ParvoxKit/Core/PushRelay.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void openPayload(benchmark::State& state)
{
    // AES-256 vector from the shared fixtures.
    const QString key = QStringLiteral("9SUmH4vL4Dsj0UtriW0eKonIKLEUvCkDaGEaiTULNmg=");
    const QString payload = QStringLiteral(
        "MIBNOaZlRAC2G1_FoENBWZX4DAgXDybxGdDbycjU32lsm2NqhN_fWrnR9u_cr8PVdojy31REsZ4IEYSAMmCCzf0oVBD5clPP");
    if (!ParvoxKit::PushRelay::open(payload, key)) {
        state.SkipWithError("the payload does not open");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ParvoxKit::PushRelay::open(payload, key));
}
BENCHMARK(openPayload);

// Arg 0: the host's default store; 1: a store the host named, as parvox and parvox-talk do.
void logWithFullStore(benchmark::State& state)
{
    QTemporaryDir home;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    ParvoxKit::Diag::setStore(state.range(0) ? std::optional(ParvoxKit::SettingsFile{home.filePath(QStringLiteral("named.conf"))})
                                             : std::nullopt);
    for (int i = 0; i < ParvoxKit::Diag::maxLines; ++i)
        ParvoxKit::Diag::log(QStringLiteral("ligne de diagnostic numéro %1 : appel terminé").arg(i));
    if (ParvoxKit::Diag::lines().size() != ParvoxKit::Diag::maxLines) {
        state.SkipWithError("the store did not fill");
        return;
    }
    for (auto _ : state)
        ParvoxKit::Diag::log(QStringLiteral("message envoyé au canal Lead Dev"));
    ParvoxKit::Diag::lines(); // written before its directory goes
    ParvoxKit::Diag::setStore(std::nullopt);
}
BENCHMARK(logWithFullStore)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("parvox-bench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
