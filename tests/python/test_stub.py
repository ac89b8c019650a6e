"""The type stub names exactly what the module offers: every public function, constant and class,
and every class's own public methods and properties."""
import ast
import inspect
import pathlib

import kelgrid_2d


def public(names):
    return {n for n in names if not n.startswith("_")}


def test_the_stub_matches_the_module():
    stub_path = pathlib.Path(kelgrid_2d.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub_path.read_text())
    stub_top, stub_classes = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = set()
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    members.add(item.name)
                elif isinstance(item, ast.AnnAssign):
                    members.add(item.target.id)
            stub_classes[node.name] = public(members)
            stub_top.add(node.name)
        elif isinstance(node, ast.FunctionDef):
            stub_top.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            stub_top.add(node.target.id)
    assert public(stub_top) == set(kelgrid_2d.__all__)

    for name, members in stub_classes.items():
        cls = getattr(kelgrid_2d, name)
        assert inspect.isclass(cls)
        if issubclass(cls, BaseException):
            continue
        assert members == public(vars(cls)), name
