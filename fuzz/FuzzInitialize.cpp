// The libFuzzer start-up hook every target shares: a throwaway home, so that nothing reaches
// the user's settings, keyring or state.

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// HOME and the XDG directories point into a fresh temporary directory, removed at exit; the
// session bus is made unreachable so that no keyring can be touched.
void isolateHome()
{
    const char* tmp = std::getenv("TMPDIR");
    static std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/parvox-fuzz-XXXXXX";
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    const auto sub = [](const char* name) { return dir + "/" + name; };
    for (const char* name : {"config", "data", "state", "cache", "runtime"})
        QDir().mkpath(QString::fromStdString(sub(name)));
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", sub("config").c_str(), 1);
    setenv("XDG_DATA_HOME", sub("data").c_str(), 1);
    setenv("XDG_STATE_HOME", sub("state").c_str(), 1);
    setenv("XDG_CACHE_HOME", sub("cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", sub("runtime").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + sub("no-bus")).c_str(), 1);
    std::atexit([] { QDir(QString::fromStdString(dir)).removeRecursively(); });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    isolateHome();
    return 0;
}
