// The limits every host applies to a scene beyond those of every YAML file (size, nodes with
// aliases expanded, depth: host/src/yaml_fields.h), each checked before the memory or time it
// guards is spent; docs/trust-and-limits.md lists them with what they cost at their maximum. Far
// beyond any real site, small enough that a hostile or damaged scene fails at once with one line
// naming the limit (exit code 2 in kelgrid-compose and kelgrid_node, ValueError in Python).
#ifndef KELGRID_2D_SCENE_LIMITS_H
#define KELGRID_2D_SCENE_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace kelgrid_2d {

// Bytes of a scene file: one written by hand is far below; a file named by mistake (a log, a
// disk image) is refused before it is read. At this size a scene of zones at their vertex limit
// costs yaml-cpp some 300 MB and seconds to read.
constexpr std::uint64_t kMaxSceneBytes = std::uint64_t{4} << 20;
// Layers of a scene.
constexpr std::size_t kMaxLayers = 256;
// Zones of a scene.
constexpr std::size_t kMaxZones = 1'000;
// Vertices of a zone polygon or of the footprint.
constexpr std::size_t kMaxVertices = 10'000;
// Zones times poses: every pose is checked against every zone.
constexpr std::uint64_t kMaxZonePosePairs = 1'000'000;
// Edge pairs those checks test: poses x footprint vertices x all zone vertices.
constexpr std::uint64_t kMaxOverlapEdgePairs = 100'000'000;
// Cells the beams of a scene's observations may cross, all layers together: each point's beam
// counted as its length in cells, at most the grid's width plus height (a beam clipped to the
// grid crosses no more). About a second of tracing.
constexpr std::uint64_t kMaxObservationCells = 1'000'000'000;
// Bytes of a path in a scene (a plug-in, a map, the output folder): the system's PATH_MAX.
constexpr std::size_t kMaxPathBytes = 4096;

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SCENE_LIMITS_H
