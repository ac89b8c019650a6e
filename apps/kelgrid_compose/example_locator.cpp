/*
 * Looks for the example scene next to the running program first and in the source tree second, and
 * returns the first path that is a regular file.
 */
#include "example_locator.h"

#include <filesystem>
#include <system_error>

#include "bad_input.h"

// Set by the build: the example's place relative to the installed binary's folder, and in the
// source tree.
#ifndef KELGRID_EXAMPLE_FROM_BIN
#error "KELGRID_EXAMPLE_FROM_BIN must be defined by the build"
#endif
#ifndef KELGRID_EXAMPLE_IN_SOURCE
#error "KELGRID_EXAMPLE_IN_SOURCE must be defined by the build"
#endif

namespace kelgrid_compose {

std::string findShippedExample() {
  namespace fs = std::filesystem;
  std::error_code error;
  // On Linux this link names the running binary itself, so the result does not depend on the
  // working folder or PATH.
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  std::string tried;
  if (!error) {
    const fs::path installed =
        (exe.parent_path() / KELGRID_EXAMPLE_FROM_BIN / "scene.yaml").lexically_normal();
    // With an error code passed in, a missing file gives false instead of an exception.
    if (fs::is_regular_file(installed, error)) return installed.string();
    tried = installed.string() + ", ";
  }
  const fs::path source = fs::path(KELGRID_EXAMPLE_IN_SOURCE) / "scene.yaml";
  if (fs::is_regular_file(source, error)) return source.string();
  throw BadInput("the shipped example is missing (looked for " + tried + source.string() +
                 "); name a scene file");
}

}  // namespace kelgrid_compose
