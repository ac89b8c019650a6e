#ifndef KELGRID_NODE_MAP_RESOLUTION_H
#define KELGRID_NODE_MAP_RESOLUTION_H

namespace kelgrid_node {

// The resolution a map's author wrote, from the float32 of nav_msgs/MapMetaData: the shortest
// decimal that rounds to that float, read as a double. 0.05 travels as 0.0500000007450580597 and
// comes back as 0.05, the value a map file of the same map gives, so a map on a topic and the
// same map from a file make the same master. Values that are not finite or not above 0 are
// returned as they are, for the caller to refuse.
double authoredResolution(float resolution);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_MAP_RESOLUTION_H
