#pragma once
// The kit's one HTTP client for the process, and a guard that frees a reply on every path.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace ParvoxKit {

// Made on first use and never deleted: replies may still be in flight when statics are torn
// down, and the manager must outlive every one of them.
inline QNetworkAccessManager& sharedNetwork()
{
    static QNetworkAccessManager* const manager = new QNetworkAccessManager();
    return *manager;
}

struct ReplyLaterDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyGuard = std::unique_ptr<QNetworkReply, ReplyLaterDeleter>;

} // namespace ParvoxKit
