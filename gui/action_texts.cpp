/*
 * Failures the user can act on drop the engine's detail for a translated text; for Other the
 * detail is copied into the result.
 */
#include "gui/action_texts.h"

#include "gui/i18n.h"

namespace qorv {

std::string action_reason(ErrorKind kind, std::string_view detail) {
    switch (kind) {
        case ErrorKind::PermissionDenied: return translate("error.permission");
        case ErrorKind::NotFound: return translate("error.not_found");
        case ErrorKind::Changed: return translate("error.changed");
        case ErrorKind::Other: break;
    }
    return std::string(detail);
}

}  // namespace qorv
