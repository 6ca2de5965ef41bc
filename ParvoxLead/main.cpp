// parvox-lead: the tray app, or with --headless the same model without a window. One instance
// per session; the command line answers before anything starts, with or without a display.
// The window lives in a module loaded only to show it: a headless start, and the server it
// starts, do not wait for the window's libraries to load.

#include "desktop/CommandLine.h"
#include "desktop/DBusService.h"
#include "desktop/HeapTrim.h"
#include "desktop/InstanceStart.h"
#include "desktop/SingleInstance.h"
#include "desktop/SystemdNotifier.h"
#include "headless/HeadlessFrontEnd.h"
#include "headless/UnixSignals.h"
#include "model/MacModel.h"
#include "window/WindowedMain.h"

#include "ProgramLine.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace {

using DesktopCommon::printLine;
using ParvoxLead::CommandLine;
using ParvoxLead::SingleInstance;

int runHeadless(int argc, char** argv, bool json)
{
    QCoreApplication app(argc, argv);
    ParvoxLead::nameApplication(app);
    ParvoxLead::MacModel::Options options;
    options.autoStart = false; // started once this process is the instance
    ParvoxLead::MacModel model(options);
    ParvoxLead::DBusService service(model, {});
    SingleInstance instance(SingleInstance::Role::headless, QProcessEnvironment::systemEnvironment());
    if (const auto exitCode = ParvoxLead::claimInstance(instance, service))
        return *exitCode;

    ParvoxLead::SystemdNotifier notifier(model);
    ParvoxLead::HeadlessFrontEnd frontEnd(model, json ? ParvoxLead::HeadlessFrontEnd::Format::json
                                                      : ParvoxLead::HeadlessFrontEnd::Format::text);
    ParvoxLead::UnixSignals unixSignals([&model] { model.quit(); });
    ParvoxLead::HeapTrim heapTrim(model);
    QMetaObject::invokeMethod(&model, [&model] { model.start(); }, Qt::QueuedConnection);
    return app.exec();
}

// The window module, at the same place from bin/ in the build tree and once installed.
int runWindowed(int argc, char** argv)
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto module = program.parent_path() / ".." / PARVOX_WINDOW_MODULE;
    void* handle = error ? nullptr : dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**);
    const auto entry = handle ? reinterpret_cast<Entry>(dlsym(handle, PARVOX_WINDOW_ENTRY)) : nullptr;
    if (!entry) {
        const char* why = error ? nullptr : dlerror();
        printLine(stderr, QStringLiteral("parvox-lead : la fenêtre n’a pas pu être chargée (%1). "
                                         "Réinstallez ParvoxLead, ou lancez « parvox-lead --headless ».")
                              .arg(why ? QString::fromLocal8Bit(why) : QString::fromStdString(module.string())));
        return 1;
    }
    return entry(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = CommandLine::parse(DesktopCommon::arguments(argc, argv));
    if (const auto exitCode = DesktopCommon::answer(line, CommandLine::texts()))
        return *exitCode;
    return line.headless ? runHeadless(argc, argv, line.json) : runWindowed(argc, argv);
}
