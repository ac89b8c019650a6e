// Finding plug-ins by name and path, and refusing what is not a plug-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "kelgrid_2d/plugin_loader.h"
#include "kelgrid_2d/static_layer.h"

namespace kelgrid_2d {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

// A fresh scratch folder per test.
class PluginLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("kelgrid_loader_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string messageOf(const PluginLoader& loader, const std::string& name_or_path) {
    try {
      loader.createLayer(name_or_path);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    ADD_FAILURE() << "no error for " << name_or_path;
    return std::string();
  }

  fs::path dir_;
};

TEST_F(PluginLoaderTest, DefaultFolderIsBesideTheHostLibrary) {
  const fs::path folder = PluginLoader::defaultPluginFolder();
  EXPECT_EQ(folder.filename(), "plugins");
  EXPECT_TRUE(fs::exists(folder.parent_path().parent_path() / "libkelgrid_host.so"));
  EXPECT_TRUE(fs::exists(folder / "libostrel.so"));

  PluginLoader loader({dir_.string()});
  ASSERT_EQ(loader.searchFolders().size(), 2u);
  EXPECT_EQ(loader.searchFolders()[0], dir_.string());  // given folders come first
  EXPECT_EQ(loader.searchFolders()[1], folder.string());
}

TEST_F(PluginLoaderTest, FindsByNameInTheDefaultFolderAndByPath) {
  PluginLoader loader;
  auto by_name = std::dynamic_pointer_cast<StaticLayer>(loader.createLayer("ostrel"));
  ASSERT_NE(by_name, nullptr);
  auto by_path = loader.createLayer(KELGRID_OSTREL_PATH);
  ASSERT_NE(by_path, nullptr);
  EXPECT_NE(by_name.get(), by_path.get());
}

TEST_F(PluginLoaderTest, GivenFoldersAreSearchedFirst) {
  // A copy of the critical plug-in under another name, known only in the given folder.
  fs::copy_file(KELGRID_OSTREL_PATH, dir_ / "libmine.so");
  EXPECT_THAT(messageOf(PluginLoader(), "mine"), HasSubstr("not found"));
  PluginLoader loader({dir_.string()});
  EXPECT_NE(loader.createLayer("mine"), nullptr);
  EXPECT_NE(loader.createLayer((dir_ / "libmine.so").string()), nullptr);
}

TEST_F(PluginLoaderTest, UnknownNameNamesThePluginAndEveryFolderSearched) {
  PluginLoader loader({dir_.string(), "/no/such/folder"});
  EXPECT_THAT(messageOf(loader, "nosuch"),
              AllOf(HasSubstr("'nosuch'"), HasSubstr("libnosuch.so"),
                    HasSubstr("'" + dir_.string() + "'"), HasSubstr("'/no/such/folder'"),
                    HasSubstr("'" + PluginLoader::defaultPluginFolder() + "'")));
}

TEST_F(PluginLoaderTest, RefusesWhatIsNotAPlugin) {
  PluginLoader loader({dir_.string()});
  std::ofstream(dir_ / "libtext.so") << "not a library\n";
  std::ofstream(dir_ / "empty.so");
  fs::create_directory(dir_ / "libfolder.so");
  {
    std::ifstream whole(KELGRID_OSTREL_PATH, std::ios::binary);
    std::string head(200, '\0');
    whole.read(&head[0], static_cast<std::streamsize>(head.size()));
    std::ofstream(dir_ / "libcut.so", std::ios::binary) << head;
  }

  EXPECT_THAT(messageOf(loader, "text"), AllOf(HasSubstr("'text'"), HasSubstr("libtext.so"),
                                               HasSubstr("not a shared library")));
  EXPECT_THAT(messageOf(loader, (dir_ / "empty.so").string()), HasSubstr("not a shared library"));
  EXPECT_THAT(messageOf(loader, "cut"), HasSubstr("not a readable shared library"));
  EXPECT_THAT(messageOf(loader, "folder"), HasSubstr("not found"));
  EXPECT_THAT(messageOf(loader, (dir_ / "libfolder.so").string()), HasSubstr("no such file"));
  EXPECT_THAT(messageOf(loader, (dir_ / "missing.so").string()), HasSubstr("no such file"));
  EXPECT_THAT(messageOf(loader, ""), HasSubstr("empty"));
  // A real library, but without the entry: never loaded, never run.
  EXPECT_THAT(messageOf(loader, KELGRID_CORE_LIBRARY_PATH),
              AllOf(HasSubstr(KELGRID_CORE_LIBRARY_PATH), HasSubstr("no create_plugin")));
}

}  // namespace
}  // namespace kelgrid_2d
