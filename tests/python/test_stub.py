"""The type stub names exactly what the module offers: every public function, constant and class,
every class's own public methods and properties, and for every function and method the same
parameters (names, order, which have defaults) in every overload, as the module's own signatures
(the first lines pybind11 writes into each docstring) give them; and a property is settable in
the stub exactly when it is in the module."""
import ast
import inspect
import pathlib
import re

import pytest

import kelgrid_2d


def public(names):
    return {n for n in names if not n.startswith("_")}


def stub_tree():
    return ast.parse(pathlib.Path(kelgrid_2d.__file__).with_name("__init__.pyi").read_text())


def stub_signature(function):
    """(name, has a default) for each parameter of a stub def, in order."""
    args = function.args
    plain = args.posonlyargs + args.args
    defaulted = len(plain) - len(args.defaults)
    params = [(a.arg, i >= defaulted) for i, a in enumerate(plain)]
    params += [(a.arg, d is not None) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return tuple(params)


def split_top_level(text):
    """Splits at the commas outside brackets: 'a: Tuple[int, int], b' -> two parts."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    if text[start:].strip():
        parts.append(text[start:])
    return parts


def module_signatures(obj, name):
    """The parameter lists of every overload of a pybind11 function, from its docstring."""
    found = []
    for line in (obj.__doc__ or "").splitlines():
        m = re.match(rf"^(?:\d+\. )?{re.escape(name)}\((.*)\) -> ", line)
        if not m or m.group(1) == "*args, **kwargs":
            continue
        params = []
        for part in split_top_level(m.group(1)):
            head, _, default = part.partition("=")
            params.append((head.split(":")[0].strip(), bool(default.strip())))
        found.append(tuple(params))
    return sorted(found)


def stub_functions(body):
    """name -> sorted parameter lists of every def in a stub body (overloads together), and the
    properties: name -> settable."""
    functions, properties = {}, {}
    for item in body:
        if isinstance(item, ast.FunctionDef):
            decorators = [ast.unparse(d) for d in item.decorator_list]
            if "property" in decorators:
                properties.setdefault(item.name, False)
            elif any(d.endswith(".setter") for d in decorators):
                properties[item.name] = True
            else:
                functions.setdefault(item.name, []).append(stub_signature(item))
        elif isinstance(item, ast.AnnAssign):
            properties[item.target.id] = True  # a plain attribute reads and writes
    return {k: sorted(v) for k, v in functions.items()}, properties


def test_the_stub_names_what_the_module_has():
    stub_top = set()
    for node in stub_tree().body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            stub_top.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            stub_top.add(node.target.id)
    assert public(stub_top) == set(kelgrid_2d.__all__)


def classes():
    return [node for node in stub_tree().body if isinstance(node, ast.ClassDef)]


@pytest.mark.parametrize("node", classes(), ids=lambda node: node.name)
def test_every_class_member_matches_the_module(node):
    cls = getattr(kelgrid_2d, node.name)
    assert inspect.isclass(cls)
    if issubclass(cls, BaseException):
        return
    functions, properties = stub_functions(node.body)
    assert public(set(functions) | set(properties)) == public(vars(cls)), node.name
    for name, settable in properties.items():
        attr = inspect.getattr_static(cls, name)
        assert (attr.fset is not None) == settable, f"{node.name}.{name}: settable"
    for name, signatures in functions.items():
        if name.startswith("__") and name not in ("__init__", "__copy__", "__deepcopy__"):
            continue
        attr = inspect.getattr_static(cls, name)
        function = attr.__func__ if isinstance(attr, staticmethod) else attr
        assert module_signatures(function, name) == signatures, f"{node.name}.{name}"


def test_every_function_has_the_module_parameters():
    functions, _ = stub_functions([n for n in stub_tree().body if isinstance(n, ast.FunctionDef)])
    assert functions
    for name, signatures in functions.items():
        assert module_signatures(getattr(kelgrid_2d, name), name) == signatures, name


@pytest.mark.parametrize("stub", [
    "def inscribed_radius(footprint): ...",
    "def inscribed_radius(polygon): ...",
    "def inscribed_radius(footprint=()): ...",
    "def inscribed_radius(footprint, scale): ...",
])
def test_the_check_tells_a_renamed_or_changed_parameter(stub):
    # Only the first, equal to the module's inscribed_radius(footprint), passes.
    function = ast.parse(stub).body[0]
    same = module_signatures(kelgrid_2d.inscribed_radius, "inscribed_radius") == \
        [stub_signature(function)]
    assert same == (stub == "def inscribed_radius(footprint): ...")
