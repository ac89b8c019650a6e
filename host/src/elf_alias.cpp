// A bounds-checked reader of just enough ELF to find a plug-in's entry alias. Boost.DLL's own
// reader follows section and symbol offsets unchecked, so one damaged byte in a plug-in file
// crashes the host that merely looks at it.
#include "elf_alias.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kelgrid_2d {
namespace detail {

namespace {

// Section types (sh_type) as the ELF format numbers them; a section of type kNobits occupies no
// bytes in the file.
constexpr std::uint32_t kStrtab = 3, kSymtab = 2, kDynsym = 11, kNobits = 8;
constexpr std::uint16_t kSharedObject = 3;  // e_type ET_DYN
// Sizes in bytes of the 64-bit file header, section header and symbol entry.
constexpr std::uint64_t kHeaderSize = 64, kSectionSize = 64, kSymbolSize = 24;

// The file, mapped read-only for as long as the search runs.
class MappedFile {
 public:
  // Does not throw on a failed system call; the errno is kept for error(). data_ is set only once
  // the mapping succeeded, so the destructor releases exactly what was acquired.
  explicit MappedFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      error_ = errno;
      return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file stays unmapped without an error; findElfAlias
    // then finds no magic and returns kNotElf.
    if (size_ == 0) return;
    void* p = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED) {
      error_ = errno;
      size_ = 0;
      return;
    }
    data_ = static_cast<const unsigned char*>(p);
  }
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), static_cast<size_t>(size_));
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would unmap and close the same file twice.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  int error() const { return error_; }
  std::uint64_t size() const { return size_; }
  // Whether [offset, offset + length) lies inside the file, without overflow.
  bool holds(std::uint64_t offset, std::uint64_t length) const {
    // Subtracts instead of adding, since offset + length could wrap. In a file of 100 bytes,
    // offset 90 with length 20 fails as 20 > 10.
    return offset <= size_ && length <= size_ - offset;
  }
  template <typename T>
  T read(std::uint64_t offset) const {  // callers check holds(offset, sizeof(T)) first
    T v;
    // Copied because an offset taken from the file need not be aligned for T.
    std::memcpy(&v, data_ + offset, sizeof v);
    return v;
  }
  const char* chars(std::uint64_t offset) const {
    return reinterpret_cast<const char*>(data_ + offset);
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::uint64_t size_ = 0;
  const unsigned char* data_ = nullptr;
};

// The section header fields the search needs; for a symbol table, link is the index of the section
// holding its names.
struct Section {
  std::uint32_t name, type, link;
  std::uint64_t offset, size, entsize;
};

// A NUL-terminated name at `index` inside the string table, or null when it is not one.
const char* nameIn(const MappedFile& f, const Section& table, std::uint64_t index) {
  // The table must have passed isStringTable, or the bytes read may lie outside the file. This
  // test also keeps table.size - index from wrapping.
  if (index >= table.size) return nullptr;
  const char* start = f.chars(table.offset + index);
  // The search for the NUL stops at the table's end, so callers can use strcmp on the result.
  return std::memchr(start, '\0', static_cast<size_t>(table.size - index)) != nullptr ? start
                                                                                      : nullptr;
}

// e_machine values of the architectures a plug-in is likely to be built for.
const char* machineName(std::uint16_t machine) {
  switch (machine) {
    case 3:
      return "x86 (i386)";
    case 8:
      return "MIPS";
    case 20:
      return "PowerPC";
    case 21:
      return "PowerPC 64";
    case 22:
      return "IBM S/390";
    case 40:
      return "ARM (32-bit)";
    case 62:
      return "x86-64";
    case 183:
      return "AArch64";
    case 243:
      return "RISC-V";
    case 258:
      return "LoongArch";
  }
  return nullptr;
}

std::string describeMachine(std::uint16_t machine) {
  const char* name = machineName(machine);
  return name != nullptr ? std::string(name) : "machine number " + std::to_string(machine);
}

// The machine this process runs on, as its own ELF header names it; 0 when unknown.
constexpr std::uint16_t kOwnMachine =
#if defined(__x86_64__)
    62;
#elif defined(__aarch64__)
    183;
#elif defined(__riscv) && __riscv_xlen == 64
    243;
#elif defined(__powerpc64__)
    21;
#elif defined(__s390x__)
    22;
#elif defined(__loongarch64)
    258;
#else
    // Zero switches the machine comparison in findElfAlias off; class and byte order are still
    // checked.
    0;
#endif

const char* fileTypeName(std::uint16_t type) {
  switch (type) {
    case 1:
      return "a relocatable object file (.o)";
    case 2:
      return "an executable";
    case 4:
      return "a core dump";
  }
  return "not a shared library";
}

}  // namespace

// Works from the header to the section names to the symbol tables, each step relying on the bounds
// the previous one proved. `reason` is written only for kUnreadable and kWrongKind. `extra` is
// filled during the pass over the names, so it can hold bytes even when the result is kMissing.
// With `extra` given, extra_section must not be null.
ElfAlias findElfAlias(const std::string& path, const char* section_name, const char* symbol,
                      std::string& reason, const char* extra_section, ElfSection* extra) {
  const MappedFile f(path);
  if (f.error() != 0) {
    reason = std::strerror(f.error());
    return ElfAlias::kUnreadable;
  }
  if (!f.holds(0, 4) || std::memcmp(f.chars(0),
                                    "\x7f"
                                    "ELF",
                                    4) != 0)
    return ElfAlias::kNotElf;
  // Class, byte order and machine before anything else: the dynamic linker reports a library
  // for another machine only as "No such file or directory" or "wrong ELF class".
  if (!f.holds(0, 0x14)) return ElfAlias::kDamaged;
  // Class 1 is 32-bit and 2 is 64-bit; encoding 1 is little-endian and 2 big-endian.
  const auto elf_class = f.read<std::uint8_t>(4);
  const auto encoding = f.read<std::uint8_t>(5);
  if ((elf_class != 1 && elf_class != 2) || (encoding != 1 && encoding != 2))
    return ElfAlias::kDamaged;
  // Assembled byte by byte because the file's byte order may differ from this machine's: 3E 00 in
  // a little-endian file and 00 3E in a big-endian one both give 62.
  const auto b = [&](std::uint64_t at) { return std::uint16_t{f.read<std::uint8_t>(at)}; };
  const auto half = [&](std::uint64_t at) {
    return static_cast<std::uint16_t>(encoding == 1 ? b(at) | b(at + 1) << 8
                                                    : b(at) << 8 | b(at + 1));
  };
  // Type and machine lie at the same offsets in 32-bit and 64-bit headers, so they can be read
  // before the class is settled.
  const std::uint16_t type = half(0x10);
  const std::uint16_t machine = half(0x12);
  const bool own_machine = kOwnMachine == 0 || machine == kOwnMachine;
  if (elf_class != 2 || encoding != 1 || !own_machine) {
    reason = std::string("it is built for ") + describeMachine(machine) + ", " +
             (elf_class == 2 ? "64" : "32") + "-bit, " + (encoding == 1 ? "little" : "big") +
             "-endian; this host loads 64-bit " + "little-endian " +
             (kOwnMachine != 0 ? describeMachine(kOwnMachine) : "") + " libraries";
    return ElfAlias::kWrongKind;
  }
  if (type != kSharedObject) {
    reason = std::string("it is ") + fileTypeName(type) + ", not a shared library";
    return ElfAlias::kWrongKind;
  }
  // Checked only now because a 32-bit header is shorter, 52 bytes: a file of just that length is
  // reported as kWrongKind, not as damaged.
  if (!f.holds(0, kHeaderSize)) return ElfAlias::kDamaged;

  const auto shoff = f.read<std::uint64_t>(0x28);
  const auto shentsize = f.read<std::uint16_t>(0x3A);
  const auto shnum = f.read<std::uint16_t>(0x3C);
  const auto shstrndx = f.read<std::uint16_t>(0x3E);
  // Proves the whole section header table inside the file, so sectionAt needs no check of its own
  // for an index below shnum. The product is taken in 64 bits and cannot overflow.
  if (shentsize != kSectionSize || shnum == 0 || shstrndx >= shnum ||
      !f.holds(shoff, std::uint64_t{shnum} * kSectionSize))
    return ElfAlias::kDamaged;

  // The values follow the order of Section's fields, not their order in the file, hence the jumps
  // in the offsets.
  auto sectionAt = [&](std::uint64_t i) {
    const std::uint64_t at = shoff + i * kSectionSize;
    return Section{f.read<std::uint32_t>(at),      f.read<std::uint32_t>(at + 4),
                   f.read<std::uint32_t>(at + 40), f.read<std::uint64_t>(at + 24),
                   f.read<std::uint64_t>(at + 32), f.read<std::uint64_t>(at + 56)};
  };
  auto isStringTable = [&](const Section& s) {
    return s.type == kStrtab && f.holds(s.offset, s.size);
  };

  const Section names = sectionAt(shstrndx);
  if (!isStringTable(names)) return ElfAlias::kDamaged;
  // shnum itself stands for "not found", as valid indices end below it.
  std::uint64_t wanted = shnum;  // index of the section named section_name
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const char* name = nameIn(f, names, sectionAt(i).name);
    if (name == nullptr) return ElfAlias::kDamaged;
    // The first section of that name wins. The loop still runs on, to check the remaining names
    // and find the extra section.
    if (wanted == shnum && std::strcmp(name, section_name) == 0) wanted = i;
    if (extra != nullptr && !extra->present && std::strcmp(name, extra_section) == 0) {
      const Section s = sectionAt(i);
      if (s.type == kNobits || s.size > kMaxExtraSection || !f.holds(s.offset, s.size))
        return ElfAlias::kDamaged;
      extra->present = true;
      extra->bytes.assign(f.chars(s.offset), static_cast<size_t>(s.size));
    }
  }
  if (wanted == shnum) return ElfAlias::kMissing;

  for (std::uint64_t i = 0; i < shnum; ++i) {
    const Section table = sectionAt(i);
    if (table.type != kSymtab && table.type != kDynsym) continue;
    // The link is tested before sectionAt follows it, since it comes straight from the file.
    if (table.entsize != kSymbolSize || !f.holds(table.offset, table.size) || table.link >= shnum)
      return ElfAlias::kDamaged;
    const Section strings = sectionAt(table.link);
    if (!isStringTable(strings)) return ElfAlias::kDamaged;
    // An incomplete last entry is ignored: a table of 50 bytes yields the entries at 0 and 24, and
    // the next would end at 72.
    for (std::uint64_t at = table.offset; at + kSymbolSize <= table.offset + table.size;
         at += kSymbolSize) {
      const auto info = f.read<std::uint8_t>(at + 4);
      const auto other = f.read<std::uint8_t>(at + 5);
      const auto shndx = f.read<std::uint16_t>(at + 6);
      const bool visible = (info >> 4) != 0 && (other & 0x3) == 0;  // not local, default
      // Filtered before the name is looked up, so a bad name index matters only for a visible
      // symbol of the wanted section.
      if (shndx != wanted || !visible) continue;
      const char* name = nameIn(f, strings, f.read<std::uint32_t>(at));
      if (name == nullptr) return ElfAlias::kDamaged;
      if (std::strcmp(name, symbol) == 0) return ElfAlias::kFound;
    }
  }
  return ElfAlias::kMissing;
}

}  // namespace detail
}  // namespace kelgrid_2d
