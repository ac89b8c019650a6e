#ifndef KELGRID_COMPOSE_WRITE_OUTPUTS_H
#define KELGRID_COMPOSE_WRITE_OUTPUTS_H

#include <kelgrid_2d/kelgrid_2d.h>

#include <string>

namespace kelgrid_compose {

struct OutputPaths {
  std::string pgm;  // <folder>/master.pgm, the grid as saveMap writes it
  std::string png;  // <folder>/master.png, the colour preview
};

// Writes both files into the folder (created when missing). Both are written in full under
// temporary names first and only then renamed into place, so a failure leaves the folder as it
// was: no half-written file and no stray temporary. Throws OutputError.
OutputPaths writeOutputs(kelgrid_2d::Kelgrid2D& master, const std::string& folder);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_WRITE_OUTPUTS_H
