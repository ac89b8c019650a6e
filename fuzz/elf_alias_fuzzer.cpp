// The plug-in loader's look at a file before it loads it: any bytes, read as an ELF file, must
// give an answer without a read outside the file. The seeds are tiny libraries holding the
// entry alias, with and without a static symbol table.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "../host/src/elf_alias.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An in-memory file, so that each input costs no disk write.
  static const int fd = memfd_create("elf_alias_input", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);

  std::string reason;
  kelgrid_2d::detail::ElfSection record;
  const auto found = kelgrid_2d::detail::findElfAlias(path, "boostdll", "create_plugin", reason,
                                                      "kelgrid_layer_interface", &record);
  FUZZ_CHECK(record.bytes.size() <= kelgrid_2d::detail::kMaxExtraSection);
  FUZZ_CHECK(found != kelgrid_2d::detail::ElfAlias::kUnreadable);
  return 0;
}
