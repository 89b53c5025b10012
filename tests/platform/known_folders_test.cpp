#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../support/temp_dir.h"

namespace fs = std::filesystem;
using namespace veyo::platform;

namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(KnownFolders, AppDataFolderFollowsXdgDataHome) {
    EXPECT_EQ(*resolve_app_data_dir("vn.x.app", env_of({{"HOME", "/home/u"}})),
              fs::path("/home/u/.local/share/vn.x.app"));
    EXPECT_EQ(*resolve_app_data_dir("vn.x.app",
                                    env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}})),
              fs::path("/data/vn.x.app"));
    EXPECT_EQ(*resolve_app_data_dir("vn.x.app",
                                    env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative"}})),
              fs::path("/home/u/.local/share/vn.x.app"))
        << "a relative XDG path is ignored";
    EXPECT_FALSE(resolve_app_data_dir("vn.x.app", env_of({})));
}

TEST(KnownFolders, DocumentsFolderFromUserDirs) {
    veyo::testing::TempDir dir;
    const std::string home = dir.path().string();
    struct Case {
        const char* file;  // user-dirs.dirs content, nullptr = no file
        fs::path expected;
    };
    const Case cases[] = {
        {nullptr, dir / "Documents"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Tài liệu\"\n",
         dir / "Tài liệu"},
        {"# comment\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", dir / "Documents"},  // disabled: equals home
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", dir / "Documents"},
        {"XDG_DOCUMENTS_DIR=relative/no-quotes\n", dir / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", dir / "Documents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        fs::remove_all(dir / "cfg");
        if (c.file) veyo::testing::write_file(dir / "cfg/user-dirs.dirs", c.file);
        auto documents = resolve_documents_dir(
            env_of({{"HOME", home}, {"XDG_CONFIG_HOME", (dir / "cfg").string()}}));
        ASSERT_TRUE(documents) << documents.error();
        EXPECT_EQ(*documents, c.expected);
    }
    EXPECT_FALSE(resolve_documents_dir(env_of({})));
}

}  // namespace
