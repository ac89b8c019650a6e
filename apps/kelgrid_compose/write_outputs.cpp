#include "write_outputs.h"

#include <kelgrid_2d/grid_map_file.h>

#include <filesystem>

#include "atomic_output.h"
#include "preview.h"

namespace kelgrid_compose {

OutputPaths writeOutputs(kelgrid_2d::Kelgrid2D& master, const std::string& folder) {
  const auto in_folder = [&](const char* name) {
    return (std::filesystem::path(folder) / name).string();
  };
  OutputPaths paths;
  paths.pgm = in_folder("master.pgm");
  paths.png = in_folder("master.png");
  paths.yaml = in_folder("master.yaml");
  paths.raw_pgm = in_folder("master_raw.pgm");

  // Everything that can fail for want of memory comes before the first file exists.
  const std::vector<uint8_t> png_bytes = encodePng(renderPreview(master));
  const std::string raw_bytes =
      kelgrid_2d::encodeGridImage(master, kelgrid_2d::MapImageFormat::kPgm);
  const std::string description = kelgrid_2d::gridMapDescription(master, "master_raw.pgm");

  makeOutputFolder(folder);
  const OutputFolderLock lock(folder);
  PendingFile pgm(paths.pgm);
  if (!master.saveMap(pgm.temporaryPath())) throw OutputError("cannot write '" + paths.pgm + "'");
  PendingFile png(paths.png);
  png.write(png_bytes.data(), png_bytes.size());
  PendingFile raw(paths.raw_pgm);
  raw.write(raw_bytes.data(), raw_bytes.size());
  PendingFile yaml(paths.yaml);
  yaml.write(description.data(), description.size());
  // The map file's image before its description, so a reader of master.yaml finds its image.
  commitTogether({&raw, &yaml, &pgm, &png});
  return paths;
}

}  // namespace kelgrid_compose
