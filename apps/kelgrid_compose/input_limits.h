// The limits kelgrid-compose applies to its input, each checked before the memory or time it
// guards is spent; docs/trust-and-limits.md lists them with their reasons. Far beyond any real
// site, small enough that a hostile or damaged file fails at once with one line and exit code 2.
#ifndef KELGRID_COMPOSE_INPUT_LIMITS_H
#define KELGRID_COMPOSE_INPUT_LIMITS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelgrid_compose {

// Bytes of a YAML file (a scene or a map description), checked before it is read.
constexpr std::uint64_t kMaxYamlBytes = std::uint64_t{16} << 20;
// YAML nodes of a document as its readers meet them: an alias counts the nodes it names each
// time it is used, so aliases of aliases cannot multiply a small file into a huge one.
constexpr std::uint64_t kMaxYamlNodes = 4'000'000;
// Layers of a scene.
constexpr std::size_t kMaxLayers = 256;
// Vertices of a zone polygon or of the footprint.
constexpr std::size_t kMaxVertices = 10'000;
// Zones times poses: every pose is checked against every zone.
constexpr std::uint64_t kMaxZonePosePairs = 1'000'000;
// Edge pairs those checks test: poses x footprint vertices x all zone vertices.
constexpr std::uint64_t kMaxOverlapEdgePairs = 100'000'000;
// Bytes of a path in a scene (a plug-in or a map), the system's PATH_MAX.
constexpr std::size_t kMaxPathBytes = 4096;

// Nesting of a YAML document: a scene needs six levels.
constexpr int kMaxYamlDepth = 32;

// The text in single quotes for an error line: whole when short, else about 48 bytes of it from
// a little before `offset`, marked "..." where cut and followed by the text's length in bytes.
std::string quotedExcerpt(const std::string& text, std::size_t offset = 0);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_INPUT_LIMITS_H
