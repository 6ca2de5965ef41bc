/*
 * Carries a settings file's name and format, so that a separate QSettings can be opened on it
 * later.
 */
#include "ParvoxKit/Core/SettingsFile.h"

namespace ParvoxKit {

SettingsFile SettingsFile::of(const QSettings& settings)
{
    return {settings.fileName(), settings.format()};
}

std::unique_ptr<QSettings> SettingsFile::open() const
{
    return std::make_unique<QSettings>(fileName, format);
}

} // namespace ParvoxKit
