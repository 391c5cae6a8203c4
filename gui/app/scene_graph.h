// Which scene graph the window starts with: OpenGL where a GPU draws, Qt Quick's software renderer where
// OpenGL would only run on the processor (llvmpipe compiles shaders and fills render buffers at start,
// which costs more time and memory than the software renderer needs for the whole window).
#pragma once

#include <functional>

namespace qorv::scene_graph {

enum class Choice {
    Qt,        // leave it to Qt: the user chose through Qt's own variables, or the platform decides
    OpenGL,
    Software,
};

// Reads one environment variable; null when unset.
using Getenv = std::function<const char*(const char*)>;

// The decision, in this order:
// 1. QT_QUICK_BACKEND, QMLSCENE_DEVICE or QSG_RHI_BACKEND set: Qt (the user's own choice).
// 2. QORV_RENDERER "gl" or "software" (other values are ignored).
// 3. QT_QPA_PLATFORM "offscreen", "minimal" or "vnc": Qt (those draw in software anyway).
// 4. LIBGL_ALWAYS_SOFTWARE set to anything but "" or "0", or GALLIUM_DRIVER "llvmpipe", "softpipe" or "swr":
//    Software.
// 5. No render node: Software; else OpenGL.
// The GL renderer string is not asked: an OpenGL context made to ask it loads llvmpipe where there is no
// GPU, which costs about as much as the software renderer saves. Cost: a few environment reads.
Choice choose(const Getenv& env, bool render_node);

// Whether /dev/dri holds a render node (renderD*). One directory listing.
bool render_node_present(const char* dri_dir = "/dev/dri");

}  // namespace qorv::scene_graph
