#ifndef KELGRID_2D_HOST_SRC_ELF_ALIAS_H
#define KELGRID_2D_HOST_SRC_ELF_ALIAS_H

#include <string>

namespace kelgrid_2d {
namespace detail {

enum class ElfAlias {
  kFound,       // a visible symbol of that name is defined in that section
  kMissing,     // a sound ELF file without it
  kNotElf,      // no ELF magic at the start
  kDamaged,     // ELF magic, but an offset, size or index points outside the file or its tables
  kWrongKind,   // a sound ELF header of a file this process cannot load as a library: another
                // class, byte order or machine, or not a shared object; `reason` says which
  kUnreadable,  // the file cannot be opened or mapped; `reason` says why
};

// The bytes of one section, when the file has a section of that name.
struct ElfSection {
  bool present = false;
  std::string bytes;
};

// Looks for a visible (global or weak, default visibility) symbol `symbol` defined in the
// section named `section`, in the file's symbol table and its dynamic symbol table. The file is
// only read, never loaded, and every offset, size and index is checked against the file before
// it is followed: a damaged or hostile file gives kDamaged, never a read outside it. The file's
// class, byte order, machine and type are checked first, against this process's own.
//
// When `extra` is given, the contents of the section named `extra_section` are copied into it
// (at most kMaxExtraSection bytes; a larger section, or one outside the file, is kDamaged).
constexpr unsigned int kMaxExtraSection = 4096;
ElfAlias findElfAlias(const std::string& path, const char* section, const char* symbol,
                      std::string& reason, const char* extra_section = nullptr,
                      ElfSection* extra = nullptr);

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_HOST_SRC_ELF_ALIAS_H
