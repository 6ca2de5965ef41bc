#include "ParvoxKit/Core/ErrorText.h"

#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/ParvoxError.h"
#include "ParvoxKit/Core/TransportError.h"

namespace ParvoxKit {

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ParvoxError& e) {
        return e.message;
    } catch (const DecodingError& e) {
        return e.description;
    } catch (const TransportError& e) {
        // Only the relay's calls let a transport failure through: the device API words its own.
        return QStringLiteral("Relais de push injoignable : %1").arg(e.description);
    } catch (const std::exception& e) {
        return QStringLiteral("Erreur inattendue : %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("Erreur inattendue.");
    }
}

} // namespace ParvoxKit
