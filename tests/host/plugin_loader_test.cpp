// Finding plug-ins by name and path in the trusted folders, and refusing what is not a plug-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "kelgrid_2d/plugin_interface.h"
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

// "Not found" names every folder searched and how this host trusts another; a file name where
// the name belongs is pointed out, for a name and for a path alike.
TEST_F(PluginLoaderTest, UnknownNameNamesThePluginEveryFolderSearchedAndHowToTrustOne) {
  fs::create_directories(dir_ / "more");
  PluginLoader loader({dir_.string(), (dir_ / "more").string()}, "pass -p FOLDER");
  EXPECT_THAT(messageOf(loader, "nosuch"),
              AllOf(HasSubstr("'nosuch'"), HasSubstr("libnosuch.so"),
                    HasSubstr("'" + dir_.string() + "'"), HasSubstr("'" + (dir_ / "more").string()),
                    HasSubstr("'" + PluginLoader::defaultPluginFolder() + "'"),
                    HasSubstr("if it is in another folder, pass -p <folder> to trust it")));
  EXPECT_THAT(messageOf(loader, "libspeedbump"),
              HasSubstr("a name is given without lib and .so: 'speedbump'"));
  const std::string by_name =
      "to load libspeedbump.so from the trusted folders by name, give 'speedbump')";
  EXPECT_THAT(messageOf(loader, "libspeedbump.so"),
              HasSubstr("'libspeedbump.so': no such file (it ends in .so, so it is a path, read "
                        "from the current folder; " +
                        by_name));
  EXPECT_THAT(messageOf(loader, (dir_ / "speedbump.so").string()),
              HasSubstr("speedbump.so': no such file (" + by_name));
}

// A trusted folder that is not there is refused when the loader is made, not taken silently.
TEST_F(PluginLoaderTest, RefusesTrustedFoldersThatAreNoFolders) {
  std::ofstream(dir_ / "file");
  for (const std::string& folder :
       {std::string("/no/such/folder"), (dir_ / "file").string(), std::string()}) {
    try {
      PluginLoader loader({dir_.string(), folder});
      ADD_FAILURE() << "taken: '" << folder << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr("trusted plug-in folder '" + folder +
                                      "' does not exist or is not a folder"));
    }
  }
}

// A factory's exception is handled while its library is loaded and leaves as a
// std::runtime_error naming the plug-in, the exception's type and its text. The exception type
// of the plug-in's own used to crash the host: the library was unloaded during unwinding, before
// the caller's handler ran the exception's destructor.
TEST_F(PluginLoaderTest, FactoryExceptionsLeaveAsRuntimeErrorsNamingThePlugin) {
  const PluginLoader loader({KELGRID_TEST_PLUGIN_DIR});
  const struct {
    const char* plugin;
    const char* says;
  } cases[] = {
      {"kelgrid_test_plugin_throws_1",
       "threw (anonymous namespace)::SpeedbumpError: bump height "
       "not configured"},
      {"kelgrid_test_plugin_throws_2", "threw std::runtime_error: no calibration file"},
      {"kelgrid_test_plugin_throws_3",
       "threw (anonymous namespace)::NotAnException, not derived from std::exception"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(messageOf(loader, c.plugin),
                AllOf(HasSubstr(std::string("plug-in '") + c.plugin + "'"),
                      HasSubstr(": create_plugin " + std::string(c.says))));
    // Unloaded again: nothing of the plug-in stays behind.
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(mapped.find(c.plugin), std::string::npos) << c.plugin;
  }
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
  const PluginLoader core_trusted({fs::path(KELGRID_CORE_LIBRARY_PATH).parent_path().string()});
  EXPECT_THAT(messageOf(core_trusted, KELGRID_CORE_LIBRARY_PATH),
              AllOf(HasSubstr(KELGRID_CORE_LIBRARY_PATH), HasSubstr("no create_plugin")));
}

// Only files whose real folder is trusted load, whatever path or link leads to them; the refusal
// names the folder and how to trust it.
TEST_F(PluginLoaderTest, LoadsOnlyFromTrustedFolders) {
  const fs::path trusted = dir_ / "trusted";
  const fs::path other = dir_ / "other";
  fs::create_directories(trusted);
  fs::create_directories(other);
  fs::copy_file(KELGRID_OSTREL_PATH, trusted / "libmine.so");
  fs::copy_file(KELGRID_OSTREL_PATH, other / "libforeign.so");
  fs::create_symlink(other / "libforeign.so", trusted / "liblinked.so");  // leads out
  fs::create_symlink(trusted / "libmine.so", other / "libback.so");       // leads in
  fs::create_directory_symlink(trusted, dir_ / "alias");

  const PluginLoader loader({trusted.string()}, "pass -p FOLDER");
  EXPECT_NE(loader.createLayer((trusted / "libmine.so").string()), nullptr);
  EXPECT_NE(loader.createLayer((other / "libback.so").string()), nullptr);
  EXPECT_NE(loader.createLayer((dir_ / "alias" / "libmine.so").string()), nullptr);
  EXPECT_NE(PluginLoader({(dir_ / "alias").string()}).createLayer("mine"), nullptr);

  const std::string refusal = "its folder '" + other.string() + "' is not a trusted";
  const std::string hint = "pass -p '" + other.string() + "' to trust it";
  EXPECT_THAT(messageOf(loader, (other / "libforeign.so").string()),
              AllOf(HasSubstr(refusal), HasSubstr(hint), HasSubstr(trusted.string())));
  EXPECT_THAT(messageOf(loader, (trusted / "liblinked.so").string()), HasSubstr(refusal));
  EXPECT_THAT(messageOf(loader, "linked"), HasSubstr(refusal));
  // The installed plug-ins' folder is trusted; the build folder of the core library is not.
  EXPECT_NE(loader.createLayer(KELGRID_OSTREL_PATH), nullptr);
  EXPECT_THAT(messageOf(loader, KELGRID_CORE_LIBRARY_PATH), HasSubstr("is not a trusted"));

  // A relative path is taken from the current folder, and checked the same way.
  const fs::path before = fs::current_path();
  fs::current_path(other);
  EXPECT_THAT(messageOf(loader, "./libforeign.so"), HasSubstr(refusal));
  EXPECT_NE(loader.createLayer("../trusted/libmine.so"), nullptr);
  fs::current_path(before);
}

// The layer-interface record: another version is refused before the file is loaded; a plug-in
// without a record loads as plug-ins built before records existed; ours carry this version.
TEST_F(PluginLoaderTest, LayerInterfaceVersionIsCheckedBeforeLoading) {
  const PluginLoader loader({fs::path(KELGRID_OTHER_VERSION_PLUGIN_PATH).parent_path().string()});
  EXPECT_THAT(
      messageOf(loader, KELGRID_OTHER_VERSION_PLUGIN_PATH),
      AllOf(HasSubstr("layer interface version " + std::to_string(kLayerInterfaceVersion + 1)),
            HasSubstr("this host has version " + std::to_string(kLayerInterfaceVersion))));
  std::ifstream maps("/proc/self/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)),
                           std::istreambuf_iterator<char>());
  EXPECT_EQ(mapped.find("kelgrid_test_plugin_other_version"), std::string::npos);

  EXPECT_NE(loader.createLayer(KELGRID_UNVERSIONED_PLUGIN_PATH), nullptr);

  // The record of a real plug-in (the first bytes holding its magic, which the debug information
  // may repeat later), with its version changed or its magic damaged.
  std::ifstream in(KELGRID_OSTREL_PATH, std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  const size_t at = original.find(KELGRID_LAYER_INTERFACE_MAGIC);
  ASSERT_NE(at, std::string::npos);
  const size_t version = at + offsetof(LayerInterfaceRecord, version);
  ASSERT_EQ(static_cast<unsigned char>(original[version]), kLayerInterfaceVersion);
  const PluginLoader scratch({dir_.string()});
  auto variant = [&](const std::string& name, size_t offset, char byte) {
    std::string bytes = original;
    bytes[offset] = byte;
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return messageOf(scratch, path.string());
  };
  EXPECT_THAT(variant("libnewer.so", version, static_cast<char>(original[version] + 7)),
              HasSubstr("layer interface version " + std::to_string(kLayerInterfaceVersion + 7)));
  EXPECT_THAT(variant("libdamaged.so", at, 'K'), HasSubstr("layer-interface record"));
}

}  // namespace
}  // namespace kelgrid_2d
