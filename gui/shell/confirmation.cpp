/*
 * Holds at most one pending action: ask() replaces it, accept() takes it out and runs it, and
 * reject() drops it, so a second accept() does nothing.
 */
#include "gui/shell/confirmation.h"

#include <utility>

#include "gui/shell/qtext.h"

namespace qorv {

void Confirmation::ask(const std::string& title, const std::string& body, const std::string& ok,
                       const std::string& cancel, std::function<void()> on_ok) {
    // Stored before the signal, so a slot that answers at once runs this action and not the
    // previous one.
    on_ok_ = std::move(on_ok);
    Q_EMIT asked(qtext(title), qtext(body), qtext(ok), qtext(cancel));
}

void Confirmation::accept() {
    // Taken first: what runs may ask again.
    if (auto run = std::exchange(on_ok_, nullptr)) run();
}

void Confirmation::reject() { on_ok_ = nullptr; }

}  // namespace qorv
