#ifndef KELGRID_COMPOSE_WRITE_OUTPUTS_H
#define KELGRID_COMPOSE_WRITE_OUTPUTS_H

#include <kelgrid_2d/kelgrid_2d.h>

#include <string>
#include <vector>

namespace kelgrid_compose {

struct OutputPaths {
  std::string pgm;      // <folder>/master.pgm, the grid as saveMap writes it (P2, row 0 first)
  std::string png;      // <folder>/master.png, the colour preview
  std::string yaml;     // <folder>/master.yaml, the grid as a map file in raw mode, naming ...
  std::string raw_pgm;  // <folder>/master_raw.pgm, its image (P5, top row first)

  // In the order they are printed.
  std::vector<std::string> all() const { return {pgm, png, yaml, raw_pgm}; }
};

// Writes the four files into the folder (created when missing), holding the folder's lock
// (OutputFolderLock) so that two runs never mix their files. All are written in full under
// temporary names first and committed together (commitTogether), so a failure leaves the folder
// as it was: the earlier files, no half-written file and no stray temporary. Throws OutputError.
OutputPaths writeOutputs(kelgrid_2d::Kelgrid2D& master, const std::string& folder);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_WRITE_OUTPUTS_H
