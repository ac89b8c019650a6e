"""A user's Python program loading the plug-in built out of tree (plugin/) from the trusted folder
argv[1], from an installed (and moved) prefix with PYTHONPATH alone."""
import sys

import kelgrid_2d as kg

layer = kg.PluginLoader([sys.argv[1]]).create_layer("speedbump")
for key, value in {"cost": 100, "x0": 1.0, "y0": 0.0, "x1": 2.9, "y1": 0.9}.items():
    if not layer.set_parameter(key, value):
        sys.exit(f"speedbump does not know {key}")
stack = kg.LayerStack()
stack.add(layer, "bump")
stack.resize(5, 2, 1.0)
stack.update()
U = kg.NO_INFORMATION
if stack.master.costs.tolist() != [[U, 100, 100, U, U], [U] * 5]:
    sys.exit(f"unexpected master {stack.master.costs.tolist()}")
