#include "ParvoxKit/Core/UrlPath.h"

namespace ParvoxKit {

QUrl appendPath(QUrl base, const QString& path)
{
    // The base keeps its own encoding; only the appended part is encoded here.
    QString joined = base.path(QUrl::FullyEncoded);
    if (!joined.endsWith(u'/'))
        joined += u'/';
    joined += QString::fromLatin1(QUrl::toPercentEncoding(path, "/!$&'()*+,;=:@"));
    base.setPath(joined, QUrl::StrictMode);
    return base;
}

} // namespace ParvoxKit
