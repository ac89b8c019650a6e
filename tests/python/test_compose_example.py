"""examples/python/compose_warehouse.py composes the shipped scene through the library exactly as
kelgrid-compose does: the two master.pgm files are equal byte for byte."""
import os
import subprocess
import sys

import pytest
import yaml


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


def test_a_scene_the_reader_refuses_is_one_line_and_exit_2(source_dir, tmp_path):
    scene = yaml.safe_load((source_dir / "examples/warehouse/scene.yaml").read_text())
    folder = source_dir / "examples/warehouse"
    for layer in scene["layers"]:
        if "map" in layer:  # the clearance layer has none
            layer["map"] = str(folder / layer["map"])
    scene["layers"][0]["reach"] = 0.5  # a setting the static layer does not know
    (tmp_path / "scene.yaml").write_text(yaml.safe_dump(scene))
    example = source_dir / "examples/python/compose_warehouse.py"
    run = subprocess.run([sys.executable, str(example), str(tmp_path / "scene.yaml"),
                          "--output", str(tmp_path / "out")], capture_output=True, text=True)
    assert run.returncode == 2
    assert "layers[0].reach: not a setting of plug-in 'static'" in run.stderr
    assert not (tmp_path / "out").exists()
