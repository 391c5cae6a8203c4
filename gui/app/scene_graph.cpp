/*
 * Chooses the renderer from the environment, where the first matching check decides and later
 * variables are not read, and falls back on whether a render node was found.
 */
#include "gui/app/scene_graph.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace qorv::scene_graph {
namespace {

// An empty variable counts as unset: QSG_RHI_BACKEND= does not leave the choice to Qt.
bool set(const char* value) { return value && value[0]; }

bool equals(const char* value, std::string_view want) { return value && std::string_view(value) == want; }

bool any_of(const char* value, std::initializer_list<std::string_view> names) {
    return value && std::find(names.begin(), names.end(), std::string_view(value)) != names.end();
}

}  // namespace

Choice choose(const Getenv& env, bool render_node) {
    for (const char* qt : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        if (set(env(qt))) return Choice::Qt;
    // With QORV_RENDERER=gl and LIBGL_ALWAYS_SOFTWARE=1 the result is OpenGL, because this check
    // returns first.
    const char* ours = env("QORV_RENDERER");
    if (equals(ours, "gl")) return Choice::OpenGL;
    if (equals(ours, "software")) return Choice::Software;
    if (any_of(env("QT_QPA_PLATFORM"), {"offscreen", "minimal", "vnc"})) return Choice::Qt;
    if (const char* forced = env("LIBGL_ALWAYS_SOFTWARE"); set(forced) && !equals(forced, "0")) return Choice::Software;
    if (any_of(env("GALLIUM_DRIVER"), {"llvmpipe", "softpipe", "swr"})) return Choice::Software;
    return render_node ? Choice::OpenGL : Choice::Software;
}

bool render_node_present(const char* dri_dir) {
    DIR* dir = ::opendir(dri_dir);
    // A folder that cannot be opened counts as having no render node, which choose turns into
    // Software when no variable decides.
    if (!dir) return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir))
        if (std::strncmp(e->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    ::closedir(dir);
    return found;
}

}  // namespace qorv::scene_graph
