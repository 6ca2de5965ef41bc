/*
 * Puts together the API object from the stored server and token, read anew on each call. If either
 * is missing, the device counts as not paired.
 */
#include "PairedApi.h"

#include "DeviceToken.h"

#include "ParvoxKit/Core/Pairing.h"
#include "ParvoxKit/Core/ParvoxError.h"

#include <QSettings>

namespace ParvoxCli {

using namespace ParvoxKit;

ParvoxAPI pairedApi()
{
    const std::optional<QUrl> server = Pairing::server(QSettings());
    const std::optional<QString> token = DeviceToken::load();
    if (!server || !token)
        throw ParvoxError(QStringLiteral("Aucun Mac appairé : lancez d’abord « parvox pair »."));
    return ParvoxAPI(server, token);
}

} // namespace ParvoxCli
