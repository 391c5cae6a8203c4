// The scene graph chosen at start: the user's variables first, then software wherever OpenGL would
// only run on the processor.
#include "gui/app/scene_graph.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/env.h"

namespace qorv::scene_graph {
namespace {

using Env = std::map<std::string, std::string>;

// One row of the table: the environment, whether the machine has a render node, and the expected
// choice. The first field is printed when the row fails.
struct Case {
    const char* what;
    Env env;
    bool render_node;
    Choice want;
};

TEST(SceneGraph, ChoiceFollowsTheUserThenTheMachine) {
    // Many rows set the render node against the expected result, so that the variable alone can
    // explain it: "gl" without a render node still gives OpenGL, and "software" with one still
    // gives Software.
    const Case cases[] = {
        {"GPU", {}, true, Choice::OpenGL},
        {"no render node", {}, false, Choice::Software},
        {"Qt's backend variable wins over our own", {{"QT_QUICK_BACKEND", "software"}, {"QORV_RENDERER", "gl"}}, true,
         Choice::Qt},
        {"Qt's backend variable, even asking for what we would pick", {{"QT_QUICK_BACKEND", "opengl"}}, false, Choice::Qt},
        {"old spelling of Qt's variable", {{"QMLSCENE_DEVICE", "softwarecontext"}}, true, Choice::Qt},
        {"Qt's RHI variable", {{"QSG_RHI_BACKEND", "opengl"}}, false, Choice::Qt},
        {"empty Qt variable is unset", {{"QT_QUICK_BACKEND", ""}}, false, Choice::Software},
        {"ours forces OpenGL without a render node", {{"QORV_RENDERER", "gl"}}, false, Choice::OpenGL},
        {"ours forces software on a GPU", {{"QORV_RENDERER", "software"}}, true, Choice::Software},
        {"ours wins over the GL hints", {{"QORV_RENDERER", "gl"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}, true, Choice::OpenGL},
        {"unknown value of ours is ignored", {{"QORV_RENDERER", "vulkan"}}, true, Choice::OpenGL},
        {"offscreen platform draws in software itself", {{"QT_QPA_PLATFORM", "offscreen"}}, false, Choice::Qt},
        {"minimal platform", {{"QT_QPA_PLATFORM", "minimal"}}, true, Choice::Qt},
        {"X11 platform", {{"QT_QPA_PLATFORM", "xcb"}}, true, Choice::OpenGL},
        {"Mesa forced to software", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true, Choice::Software},
        {"Mesa's software switch off", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true, Choice::OpenGL},
        {"Mesa's software switch empty", {{"LIBGL_ALWAYS_SOFTWARE", ""}}, true, Choice::OpenGL},
        {"llvmpipe asked for", {{"GALLIUM_DRIVER", "llvmpipe"}}, true, Choice::Software},
        {"softpipe asked for", {{"GALLIUM_DRIVER", "softpipe"}}, true, Choice::Software},
        {"a hardware Gallium driver", {{"GALLIUM_DRIVER", "radeonsi"}}, true, Choice::OpenGL},
    };
    for (const Case& c : cases) {
        // Behaves like getenv: null for a name that is not in the map, but an empty string for one
        // that is set and empty, so the rows with empty values test something different from the
        // rows without the variable. The returned pointers belong to the row's map and stay valid
        // during the call.
        Getenv env = [&c](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(choose(env, c.render_node), c.want) << c.what;
    }
}

// Builds the folder up step by step, asking again after each: first it is missing, then it holds
// only a card entry, then a renderD entry as well.
TEST(SceneGraph, RenderNodeIsARenderDEntry) {
    testing::TempDir tmp;
    const std::filesystem::path dri = tmp.path() / "dri";
    EXPECT_FALSE(render_node_present(dri.c_str())) << "missing folder";
    std::filesystem::create_directory(dri);
    std::ofstream(dri / "card0");
    EXPECT_FALSE(render_node_present(dri.c_str())) << "a display node alone";
    // An empty ordinary file is enough, so it is the entry's name that counts and not whether it
    // is a device.
    std::ofstream(dri / "renderD128");
    EXPECT_TRUE(render_node_present(dri.c_str()));
}

}  // namespace
}  // namespace qorv::scene_graph
