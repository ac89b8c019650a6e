"""kelgrid_2d: cost grids for mobile-robot navigation, from Python.

Every operation calls the C++ library (the extension ``kelgrid_2d._kelgrid_2d``); see
docs/python.md. ``Kelgrid2D.costs`` is the grid's cell array as a numpy view, without a copy.
"""
from . import _kelgrid_2d
from ._kelgrid_2d import *  # noqa: F401,F403
from ._kelgrid_2d import __version__  # noqa: F401

__all__ = [name for name in dir(_kelgrid_2d) if not name.startswith("_")]
