// The probe executable is linked exactly as the program but carries an empty licence list, so the list
// can be made from what the probe loads without depending on itself.
#include "gui/app/settings/licenses.h"

namespace qorv::licenses {

std::string_view embedded_document() { return R"({"packages":[],"texts":[]})"; }

}  // namespace qorv::licenses
