/*
 * Runs draw_without_compositing against a made-up environment and a made-up device folder, so the
 * result does not depend on the machine running the test. SetUp builds one folder with a render
 * node and one without. The test gathers its rows into one list and runs them through a single
 * loop, where true means the page is to be drawn without compositing.
 */
#include "platform/shell/rendering.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace veyo::shell {
namespace {

namespace fs = std::filesystem;

class RenderingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        root_ = fs::temp_directory_path() / ("veyo-rendering-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "gpu");
        fs::create_directories(root_ / "card-only");
        // One byte is written so that each entry exists as an ordinary file, and the rows thus
        // depend on names in the folder and not on real device nodes.
        std::ofstream(root_ / "gpu" / "card0").put('x');
        std::ofstream(root_ / "gpu" / "renderD128").put('x');
        std::ofstream(root_ / "card-only" / "card0").put('x');
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(RenderingTest, CompositesOnlyWhereAGpuRasterises) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        // Subfolder of root_ to look in. SetUp does not create "missing", so that name stands for
        // an absent device folder.
        const char* dri;
        bool without;
    };
    const Case cases[] = {
        {"a render node, nothing set", {}, "gpu", false},
        {"no /dev/dri at all (virtual display, no driver)", {}, "missing", true},
        {"a display device but no render node", {}, "card-only", true},
        {"the software Gallium driver", {{"GALLIUM_DRIVER", "llvmpipe"}}, "gpu", true},
        {"a hardware Gallium driver", {{"GALLIUM_DRIVER", "radeonsi"}}, "gpu", false},
        {"WebKit forced to composite", {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, "missing", false},
        {"WebKit told not to composite decides itself",
         {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
         "missing",
         false},
    };
    // LIBGL_ALWAYS_SOFTWARE as Mesa reads it: only its true words ask for software.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Each word serves as both the row's label and the variable's value. The folder is "gpu",
    // which gives false when nothing is set, so the variable alone turns the result to true.
    for (const char* on : {"1", "t", "T", "true", "TRUE", "y", "Yes", "YES"})
        all.push_back({on, {{"LIBGL_ALWAYS_SOFTWARE", on}}, "gpu", true});
    // Near misses count as off too: "01", " 1" and "yes " differ from accepted words by a single
    // character.
    for (const char* off : {"0", "f", "F", "false", "False", "n", "no", "NO", "", "2", "01", " 1",
                            "on", "tr", "yes ", "software"})
        all.push_back({off, {{"LIBGL_ALWAYS_SOFTWARE", off}}, "gpu", false});
    for (const auto& c : all) {
        // An unset variable gives nullptr and an empty one gives "", so the two stay distinct. The
        // returned pointer belongs to c.env, which outlives the call.
        EnvLookup env = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(draw_without_compositing(env, root_ / c.dri), c.without) << "case: " << c.what;
    }
}

}  // namespace
}  // namespace veyo::shell
