/*
 * Resolves the resources directory, from the override if one is set and otherwise from the
 * executable's place, and reads Info.json out of it. Nothing is cached, so each call sees the
 * current override and file.
 */
#include "Bundle.h"

#include "ParvoxKit/Core/Brand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <mutex>

namespace ParvoxLead::Bundle {

namespace {
std::mutex overrideMutex;
QString overridePath;
} // namespace

QString resourcesDirectory()
{
    {
        std::lock_guard lock(overrideMutex);
        // An override that is not a directory gives an empty text, with no fallback to the
        // default.
        if (!overridePath.isEmpty())
            return QFileInfo(overridePath).isDir() ? overridePath : QString();
    }
    // An executable in /opt/x/bin gives /opt/x/share/parvox-lead.
    const QString dir = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/parvox-lead"));
    return QFileInfo(dir).isDir() ? dir : QString();
}

void setResourcesDirectory(const QString& path)
{
    std::lock_guard lock(overrideMutex);
    overridePath = path;
}

QJsonObject info()
{
    return info(resourcesDirectory());
}

QJsonObject info(const QString& dir)
{
    // An empty directory would otherwise mean /Info.json at the root.
    if (dir.isEmpty())
        return {};
    QFile file(dir + QStringLiteral("/Info.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString displayName()
{
    return ParvoxKit::Brand::name(info());
}

} // namespace ParvoxLead::Bundle
