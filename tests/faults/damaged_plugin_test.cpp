// Plug-in files that are damaged, and plug-ins whose layers outlive everything that loaded them.
// A damaged file is either refused with a std::runtime_error that names it, and then never
// loaded, or (when the damage lies in a part the loader does not read) loaded as usual; the host
// never crashes on it. A plug-in stays loaded while any layer it made lives, however the layer
// is held.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/plugin_loader.h"
#include "kelgrid_2d/static_layer.h"

namespace fs = std::filesystem;
namespace kg = kelgrid_2d;
using ::testing::HasSubstr;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Whether a file of this path is mapped into the process.
bool isLoaded(const fs::path& path) {
  const std::string maps = readFile("/proc/self/maps");
  return maps.find(fs::canonical(path).string()) != std::string::npos;
}

template <typename T>
T get(const std::string& b, size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
template <typename T>
void put(std::string& b, size_t at, T v) {
  std::memcpy(&b[at], &v, sizeof v);
}

class DamagedPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("damaged_plugin_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    original_ = readFile(KELGRID_OSTREL_PATH);
    ASSERT_GT(original_.size(), 64u);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Loads the bytes from a file of their own. True when a working layer came back; false when
  // they were refused as they must be: a runtime_error naming the file, and nothing loaded.
  bool tryLoad(const std::string& bytes, const std::string& label) {
    const fs::path path = dir_ / ("lib" + std::to_string(count_++) + ".so");
    writeFile(path, bytes);
    try {
      const kg::PluginLoader loader({dir_.string()});
      std::shared_ptr<kg::Layer> layer = loader.createLayer(path.string());
      EXPECT_NE(std::dynamic_pointer_cast<kg::StaticLayer>(layer), nullptr) << label;
      return true;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(path.string())) << label;
      EXPECT_FALSE(isLoaded(path)) << label;
      return false;
    }
  }

  // The refusal of the bytes, from a file of their own; "" when they loaded.
  std::string refusal(const std::string& bytes) {
    const fs::path path = dir_ / ("lib" + std::to_string(count_++) + ".so");
    writeFile(path, bytes);
    try {
      kg::PluginLoader({dir_.string()}).createLayer(path.string());
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(isLoaded(path));
      return e.what();
    }
    return std::string();
  }

  fs::path dir_;
  std::string original_;
  int count_ = 0;
};

}  // namespace

TEST_F(DamagedPlugin, TruncatedAtAnyLengthIsRefused) {
  const size_t size = original_.size();
  const size_t shoff = get<std::uint64_t>(original_, 0x28);
  std::vector<size_t> lengths = {0,  1,  3,         4,     5,         16,        63,
                                 64, 65, shoff - 1, shoff, shoff + 1, size - 64, size - 1};
  for (size_t i = 1; i < 64; ++i) lengths.push_back(size * i / 64);
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(tryLoad(original_.substr(0, length), "cut at " + std::to_string(length)));
  }
}

// One field of the file header or of any section header set to a value that breaks it: zero,
// all ones, a huge offset, the file's own length.
TEST_F(DamagedPlugin, DamagedHeadersNeverCrashTheHost) {
  const std::uint64_t size = original_.size();
  const std::uint64_t shoff = get<std::uint64_t>(original_, 0x28);
  const unsigned int shnum = get<std::uint16_t>(original_, 0x3C);
  const unsigned int shstrndx = get<std::uint16_t>(original_, 0x3E);

  int refused = 0, variants = 0;
  auto check = [&](std::string bytes, const std::string& label, bool must_refuse) {
    ++variants;
    const bool loaded = tryLoad(bytes, label);
    if (must_refuse) {
      EXPECT_FALSE(loaded) << label;
    }
    refused += !loaded;
  };

  for (std::uint16_t v : {0, 1, 0xFFFF}) {
    std::string b = original_;
    put<std::uint16_t>(b, 0x3A, v);  // section header size
    check(b, "e_shentsize " + std::to_string(v), true);
    b = original_;
    put<std::uint16_t>(b, 0x3E, v == 1 ? static_cast<std::uint16_t>(shnum) : v);
    check(b, "e_shstrndx " + std::to_string(v), v != 0);
  }
  for (std::uint64_t v : {size, size - 8, std::uint64_t{0x7ffffffffffffff0}}) {
    std::string b = original_;
    put<std::uint64_t>(b, 0x28, v);  // section header table offset
    check(b, "e_shoff " + std::to_string(v), true);
  }

  // Fields of a section header: name (32-bit), offset, size, link (32-bit).
  for (unsigned int i = 0; i < shnum; ++i) {
    const size_t at = shoff + size_t{i} * 64;
    const bool names = i == shstrndx;
    for (std::uint32_t v : {0u, 0x7ffffff0u, 0xFFFFFFFFu}) {
      std::string b = original_;
      put<std::uint32_t>(b, at, v);
      check(b, "section " + std::to_string(i) + " name " + std::to_string(v), v != 0);
      b = original_;
      put<std::uint32_t>(b, at + 40, v);
      check(b, "section " + std::to_string(i) + " link " + std::to_string(v), false);
    }
    for (std::uint64_t v : {std::uint64_t{0}, size, std::uint64_t{1} << 62}) {
      std::string b = original_;
      put<std::uint64_t>(b, at + 24, v);
      check(b, "section " + std::to_string(i) + " offset " + std::to_string(v), names && v != 0);
      b = original_;
      put<std::uint64_t>(b, at + 32, v);
      check(b, "section " + std::to_string(i) + " size " + std::to_string(v), names);
    }
  }
  RecordProperty("variants", variants);
  RecordProperty("refused", refused);
  EXPECT_GT(refused, 0);
}

// Every symbol name of a symbol table pointed outside its string table, one table at a time.
TEST_F(DamagedPlugin, SymbolNamesOutsideTheirTableAreRefused) {
  const std::uint64_t shoff = get<std::uint64_t>(original_, 0x28);
  const unsigned int shnum = get<std::uint16_t>(original_, 0x3C);
  int tables = 0;
  for (unsigned int i = 0; i < shnum; ++i) {
    const size_t at = shoff + size_t{i} * 64;
    const std::uint32_t type = get<std::uint32_t>(original_, at + 4);
    if (type != 2 && type != 11) continue;  // symbol table, dynamic symbol table
    ++tables;
    const std::uint64_t offset = get<std::uint64_t>(original_, at + 24);
    const std::uint64_t bytes = get<std::uint64_t>(original_, at + 32);
    std::string b = original_;
    for (std::uint64_t s = offset; s + 24 <= offset + bytes; s += 24)
      put<std::uint32_t>(b, s, 0x7ffffff0u);
    const bool loaded = tryLoad(b, "symbol names of section " + std::to_string(i));
    // The dynamic table is the one the dynamic linker reads; with the static one damaged the
    // alias may still be found intact in the dynamic one.
    if (type == 11) {
      EXPECT_FALSE(loaded) << "dynamic symbol names damaged, yet loaded";
    }
  }
  EXPECT_GT(tables, 0);
}

TEST_F(DamagedPlugin, ForeignFilesAreRefused) {
  EXPECT_FALSE(
      tryLoad("\x7f"
              "ELF",
              "magic alone"));
  std::string b = original_;
  b[4] = 1;  // a 32-bit ELF file
  EXPECT_FALSE(tryLoad(b, "32-bit class"));
  b = original_;
  b[5] = 2;  // big-endian
  EXPECT_FALSE(tryLoad(b, "big-endian"));
  EXPECT_FALSE(tryLoad(std::string(4096, '\0'), "zeros"));
  EXPECT_FALSE(tryLoad("#!/bin/sh\necho not a library\n", "script"));
}

// A copy of a real plug-in with its header saying it is for another machine, class or byte
// order, or no shared library: refused with what differs. The dynamic linker would report
// "No such file or directory" or "wrong ELF class" for some of these.
TEST_F(DamagedPlugin, ForeignLibrariesAreRefusedNamingWhatDiffers) {
  struct Case {
    size_t at;
    std::vector<unsigned char> bytes;
    const char* expected;
  };
  const Case cases[] = {
      {0x12, {183, 0}, "built for AArch64, 64-bit, little-endian"},
      {0x12, {40, 0}, "built for ARM (32-bit)"},
      {0x12, {0x34, 0x12}, "built for machine number 4660"},
      {4, {1}, "32-bit"},
      {5, {2}, "big-endian"},
      {0x10, {1, 0}, "a relocatable object file"},
      {0x10, {2, 0}, "an executable"},
  };
  for (const Case& c : cases) {
    std::string b = original_;
    std::memcpy(&b[c.at], c.bytes.data(), c.bytes.size());
    const std::string message = refusal(b);
    EXPECT_THAT(message, HasSubstr(c.expected));
#if defined(__x86_64__)
    if (c.at != 0x10) {
      EXPECT_THAT(message, HasSubstr("this host loads 64-bit little-endian x86-64 libraries"));
    }
#endif
  }
}

// A stripped plug-in has no static symbol table; the dynamic one, which the dynamic linker reads
// anyway, still names the alias.
TEST_F(DamagedPlugin, PluginWithoutStaticSymbolTableLoads) {
  const std::uint64_t shoff = get<std::uint64_t>(original_, 0x28);
  const unsigned int shnum = get<std::uint16_t>(original_, 0x3C);
  std::string b = original_;
  int dropped = 0;
  for (unsigned int i = 0; i < shnum; ++i) {
    const size_t at = shoff + size_t{i} * 64;
    if (get<std::uint32_t>(b, at + 4) != 2) continue;
    put<std::uint32_t>(b, at + 4, 0);  // the symbol table becomes an unused section
    ++dropped;
  }
  ASSERT_EQ(dropped, 1);
  EXPECT_TRUE(tryLoad(b, "no static symbol table"));
}

// A layer keeps its plug-in loaded however it is held: through a stack that outlives the loader,
// or through a pointer cast to the layer's class after every other owner is gone.
TEST(PluginLifetime, LayersKeepThePluginLoadedUntilTheLastOneGoes) {
  const fs::path path = KELGRID_OSTREL_PATH;
  ASSERT_FALSE(isLoaded(path));
  auto stack = std::make_unique<kg::LayerStack>();
  std::shared_ptr<kg::StaticLayer> cast;
  {
    kg::PluginLoader first, second;
    stack->add(first.createLayer("ostrel"));
    std::shared_ptr<kg::Layer> layer = second.createLayer("ostrel");
    cast = std::dynamic_pointer_cast<kg::StaticLayer>(layer);
    ASSERT_NE(cast, nullptr);
  }
  ASSERT_TRUE(isLoaded(path));

  // The stack still drives plug-in code: bounds, costs, and the layer's own map.
  stack->resize(4, 1, 1.0, 0.0, 0.0);
  auto in_stack = std::dynamic_pointer_cast<kg::StaticLayer>(stack->layers().front());
  nav_msgs::OccupancyGrid map;
  map.info.width = 4;
  map.info.height = 1;
  map.info.resolution = 1.0f;
  map.data = {0, 0, 100, 100};
  in_stack->incomingMap(map);
  stack->update(0.0, 0.0, 0.0);
  EXPECT_EQ(stack->master().getCost(3, 0), kg::CRITICAL_SPACE);
  in_stack.reset();

  stack.reset();
  EXPECT_TRUE(isLoaded(path));  // the cast pointer still owns a layer
  cast->incomingMap(map);
  EXPECT_EQ(cast->getCost(2, 0), kg::CRITICAL_SPACE);
  cast.reset();
  EXPECT_FALSE(isLoaded(path));
}
