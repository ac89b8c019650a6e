#include "write_outputs.h"

#include <filesystem>

#include "atomic_output.h"
#include "preview.h"

namespace kelgrid_compose {

OutputPaths writeOutputs(kelgrid_2d::Kelgrid2D& master, const std::string& folder) {
  OutputPaths paths;
  paths.pgm = (std::filesystem::path(folder) / "master.pgm").string();
  paths.png = (std::filesystem::path(folder) / "master.png").string();

  // Everything that can fail for want of memory comes before the first file exists.
  const std::vector<uint8_t> png_bytes = encodePng(renderPreview(master));

  makeOutputFolder(folder);
  PendingFile pgm(paths.pgm);
  if (!master.saveMap(pgm.temporaryPath())) throw OutputError("cannot write '" + paths.pgm + "'");
  PendingFile png(paths.png);
  png.write(png_bytes.data(), png_bytes.size());
  pgm.commit();
  png.commit();
  return paths;
}

}  // namespace kelgrid_compose
