#include "core/actions.h"

#include "core/text.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>

namespace qorv {

ActionError ActionError::from_errno(std::string path, int err) {
    return ActionError{std::move(path), error_kind_from_errno(err), os_error_text(err)};
}

std::string debug_string(const ActionError& e) {
    return "ActionError { path: " + debug_quoted(e.path, InvalidUtf8::Escape) + ", kind: " + debug_name(e.kind) +
           ", detail: " + debug_quoted(e.detail, InvalidUtf8::Escape) + " }";
}

std::string debug_string(const Result<Ok, ActionError>& r) {
    return r.ok() ? std::string("Ok(())") : "Err(" + debug_string(r.error()) + ")";
}

Result<Ok, ActionError> move_to_trash(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // A C string would silently name a shorter path: refuse instead of trashing something else.
        if (path.find('\0') != std::string::npos)
            return Err{ActionError{path, ErrorKind::Other, "file name contained an unexpected NUL byte"}};

        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            const int err = errno;  // before the path copy can touch it
            return Err{ActionError::from_errno(path, err)};
        }

        GFile* file = g_file_new_for_path(path.c_str());
        GError* error = nullptr;
        const gboolean moved = g_file_trash(file, nullptr, &error);
        g_object_unref(file);
        if (!moved) {
            std::string detail = "Error during a `trash` operation: ";
            detail += error != nullptr && error->message != nullptr ? error->message : "unknown error";
            if (error != nullptr) g_error_free(error);
            return Err{ActionError{path, ErrorKind::Other, std::move(detail)}};
        }
    }
    return Ok{};
}

}  // namespace qorv
