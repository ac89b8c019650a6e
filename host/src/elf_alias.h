#ifndef KELGRID_2D_HOST_SRC_ELF_ALIAS_H
#define KELGRID_2D_HOST_SRC_ELF_ALIAS_H

#include <string>

namespace kelgrid_2d {
namespace detail {

enum class ElfAlias {
  kFound,       // a visible symbol of that name is defined in that section
  kMissing,     // a sound ELF file without it
  kNotElf,      // no ELF magic at the start
  kDamaged,     // ELF magic, but an offset, size or index points outside the file or its tables,
                // or the file is not a 64-bit little-endian ELF file
  kUnreadable,  // the file cannot be opened or mapped; `reason` says why
};

// Looks for a visible (global or weak, default visibility) symbol `symbol` defined in the
// section named `section`, in the file's symbol table and its dynamic symbol table. The file is
// only read, never loaded, and every offset, size and index is checked against the file before
// it is followed: a damaged or hostile file gives kDamaged, never a read outside it.
ElfAlias findElfAlias(const std::string& path, const char* section, const char* symbol,
                      std::string& reason);

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_HOST_SRC_ELF_ALIAS_H
