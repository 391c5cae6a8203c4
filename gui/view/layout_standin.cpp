// Until the engine's chart geometry is on this branch, a scanned tree lays out as no segments.
#if !__has_include("core/layout.h")
#include "gui/app/layout_stub.h"

namespace qorv::layout {
std::vector<Arc> sunburst(const Tree&, NodeId, uint8_t, float) { return {}; }
}  // namespace qorv::layout
#endif
