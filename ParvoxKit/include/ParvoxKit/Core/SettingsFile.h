#pragma once
// A settings store named by its file: a value that work on another thread, or work that outlives
// its caller, keeps in place of a QSettings, opening a QSettings of its own on the same file
// where it runs (QSettings is reentrant, not thread-safe). QSettings objects of one process on
// one file share its contents, so each sees the others' writes at once.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QSettings>
#include <QString>

#include <memory>

namespace ParvoxKit {

struct PARVOXKITCORE_EXPORT SettingsFile {
    QString fileName;
    QSettings::Format format = QSettings::NativeFormat;

    // The file and format that settings reads and writes.
    static SettingsFile of(const QSettings& settings);

    // A QSettings on that file for the calling thread.
    std::unique_ptr<QSettings> open() const;

    friend bool operator==(const SettingsFile&, const SettingsFile&) = default;
};

} // namespace ParvoxKit
