"""A user's Python program run from an installed (and moved) prefix with PYTHONPATH alone: it
must import the installed package, find the plug-ins, compose and print the version."""
import os
import sys

import numpy as np

import kelgrid_2d as kg

prefix = os.path.realpath(sys.argv[1])
if not os.path.realpath(kg.__file__).startswith(prefix + os.sep):
    sys.exit(f"kelgrid_2d imported from {kg.__file__}, not from {prefix}")
folder = kg.PluginLoader.default_plugin_folder()
if not os.path.realpath(folder).startswith(prefix + os.sep):
    sys.exit(f"plug-in folder {folder} lies outside {prefix}")
layer = kg.PluginLoader().create_layer("ostrel")
layer.incoming_map(np.array([[0, 100]], np.int8), 1.0)
stack = kg.LayerStack()
stack.add(layer, "critical")
stack.resize(2, 1, 1.0)
stack.update()
if stack.master.costs.tolist() != [[kg.NO_INFORMATION, kg.CRITICAL_SPACE]]:
    sys.exit(f"unexpected master {stack.master.costs.tolist()}")
print(kg.__version__)
