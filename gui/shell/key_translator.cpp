#include "gui/shell/key_translator.h"

#include "gui/app/i18n.h"

namespace qorv {

QString KeyTranslator::translate(const char* context, const char* source, const char*, int) const {
    if ((context && *context) || !source) return {};
    std::string_view key(source);
    // Every key exists in the English table; a text not found there is no key of ours.
    const i18n::Map* en = i18n::table("en");
    if (!en || !en->contains(key)) return {};
    return QString::fromStdString(qorv::translate(key));
}

}  // namespace qorv
