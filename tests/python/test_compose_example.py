"""examples/python/compose_warehouse.py composes the shipped scene through the library exactly as
kelgrid-compose does: the two master.pgm files are equal byte for byte."""
import os
import subprocess
import sys

import pytest


def test_python_composition_equals_kelgrid_compose(source_dir, tmp_path):
    tool = os.environ.get("KELGRID_COMPOSE_EXE")
    if not tool:
        pytest.skip("kelgrid-compose is not built (KELGRID_BUILD_APPS=OFF)")
    scene = source_dir / "examples/warehouse/scene.yaml"
    subprocess.run([tool, "--quiet", "--output", str(tmp_path / "tool"), str(scene)], check=True)
    example = source_dir / "examples/python/compose_warehouse.py"
    subprocess.run([sys.executable, str(example), str(scene), "--output", str(tmp_path / "py")],
                   check=True, stdout=subprocess.DEVNULL)
    ours = (tmp_path / "py/master.pgm").read_bytes()
    assert ours == (tmp_path / "tool/master.pgm").read_bytes()
    assert (tmp_path / "py/master.png").read_bytes().startswith(b"\x89PNG")
