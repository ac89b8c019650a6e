// The limits kelgrid-compose applies to a scene beyond those of every YAML file (size, nodes with
// aliases expanded, depth: host/src/yaml_fields.h), each checked before the memory or time it
// guards is spent; docs/trust-and-limits.md lists them all. Far beyond any real site, small
// enough that a hostile or damaged file fails at once with one line and exit code 2.
#ifndef KELGRID_COMPOSE_INPUT_LIMITS_H
#define KELGRID_COMPOSE_INPUT_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace kelgrid_compose {

// Layers of a scene.
constexpr std::size_t kMaxLayers = 256;
// Vertices of a zone polygon or of the footprint.
constexpr std::size_t kMaxVertices = 10'000;
// Zones times poses: every pose is checked against every zone.
constexpr std::uint64_t kMaxZonePosePairs = 1'000'000;
// Edge pairs those checks test: poses x footprint vertices x all zone vertices.
constexpr std::uint64_t kMaxOverlapEdgePairs = 100'000'000;
// Bytes of a path in a scene (a plug-in, a map, the output folder): the system's PATH_MAX.
constexpr std::size_t kMaxPathBytes = 4096;

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_INPUT_LIMITS_H
