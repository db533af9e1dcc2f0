"""The stubs (plenarix/__init__.pyi) against the built module: every public name of the module is
in the stubs and every name of the stubs in the module; every function's signature, as its
docstring shows it, is the stubs' to the character (names, types, defaults); every one is
documented."""
import ast
import inspect
import pathlib

import pytest

import plenarix

STUBS = pathlib.Path(plenarix.__file__).with_name("__init__.pyi")


def rendered(function):
    """A stub function's signature as the module writes it: name(parameters) -> result, no self."""
    arguments = function.args
    parts = []
    positional = arguments.posonlyargs + arguments.args
    defaults = [None] * (len(positional) - len(arguments.defaults)) + arguments.defaults
    for argument, default in zip(positional, defaults):
        if argument.arg == "self":
            continue
        text = argument.arg + (": " + ast.unparse(argument.annotation) if argument.annotation else "")
        parts.append(text + (" = " + ast.unparse(default) if default is not None else ""))
    if arguments.vararg:
        parts.append("*" + arguments.vararg.arg + ": " + ast.unparse(arguments.vararg.annotation))
    return f"{function.name}({', '.join(parts)}) -> {ast.unparse(function.returns)}"


def stub_tree():
    tree = ast.parse(STUBS.read_text())
    functions = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    return functions, classes


FUNCTIONS, CLASSES = stub_tree()


def public(names):
    return sorted(name for name in names if not name.startswith("_"))


def test_the_module_and_the_stubs_have_the_same_names():
    assert public(dir(plenarix)) == sorted(list(FUNCTIONS) + list(CLASSES))
    assert plenarix.__all__ and sorted(plenarix.__all__) == sorted(list(FUNCTIONS) + list(CLASSES))


def members(node):
    return {item.name: item for item in node.body if isinstance(item, ast.FunctionDef)}


@pytest.mark.parametrize("name", ["Section", "Model"])
def test_every_method_of_a_class_is_in_the_stubs_with_its_signature(name):
    cls = getattr(plenarix, name)
    stub = members(CLASSES[name])
    assert public(vars(cls)) == public(stub)
    assert cls.__doc__ and ast.get_docstring(CLASSES[name]) == cls.__doc__
    for method, node in stub.items():
        if method.startswith("__"):
            assert method in vars(cls), method
            continue
        found = vars(cls)[method]
        if isinstance(found, property):
            assert [ast.unparse(d) for d in node.decorator_list] == ["property"], method
            assert found.__doc__, method
            continue
        signature, blank, *text = found.__doc__.split("\n")
        assert signature == rendered(node), method
        assert blank == "" and text and text[0], f"{name}.{method} has no documentation"


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_every_function_is_in_the_stubs_with_its_signature(name):
    function = getattr(plenarix, name)
    if inspect.isfunction(function):
        # Written in Python: its own signature, names and defaults.
        node = FUNCTIONS[name]
        assert list(inspect.signature(function).parameters) == [a.arg for a in node.args.args]
        assert function.__doc__
        return
    signature, blank, *text = function.__doc__.split("\n")
    assert signature == rendered(FUNCTIONS[name])
    assert blank == "" and text and text[0], f"{name} has no documentation"


@pytest.mark.parametrize("name, base", [("PlenarixWarning", UserWarning), ("NotConverged", RuntimeError)])
def test_the_exceptions_are_what_the_stubs_say(name, base):
    cls = getattr(plenarix, name)
    assert [ast.unparse(b) for b in CLASSES[name].bases] == [base.__name__]
    assert cls.__bases__ == (base,) and cls.__module__ == "plenarix" and cls.__doc__


def test_the_package_is_typed():
    assert STUBS.with_name("py.typed").exists()


# (call, the TypeError's message)
REFUSED = [
    (lambda s, m: m.node(1, 2, z=3), "Model.node() got an unexpected keyword argument 'z'; it takes tag, x, y"),
    (lambda s, m: m.node(1, y=2), "Model.node() is missing the argument 'x'; it takes tag, x, y"),
    (lambda s, m: m.node(1, 2, 3, 4), "Model.node() takes 3 arguments but 4 were given; it takes tag, x, y"),
    (lambda s, m: m.solve(methods="direct"),
     "Model.solve() got an unexpected keyword argument 'methods'; it takes method, petsc_options"),
    (lambda s, m: m.vtu(3), "Model.vtu(): an argument is of the wrong type: vtu(path: str, ascii: bool = False) -> None"),
    (lambda s, m: s.evaluate([[0] * 8], tangent=True),
     "Section.evaluate() got an unexpected keyword argument 'tangent'; it takes deformations, tangents"),
    (lambda s, m: s.history(times="0 1", iteration=3),
     "Section.history() got an unexpected keyword argument 'iteration'; it takes times, deformation, resultant, "
     "tolerance, iterations, output, format, name, angle"),
    (lambda s, m: s.resultant(1), "Section.resultant() takes 0 arguments but 1 were given; it takes no arguments"),
    (lambda s, m: plenarix.section("Plenarix", 1, tag=2),
     "section() got an unexpected keyword argument 'tag'; it takes type, *words"),
    (lambda s, m: plenarix.get(), "get() is missing the argument 'tag'; it takes tag"),
]


@pytest.mark.parametrize("act, message", REFUSED, ids=[r[1].split("(")[0] + str(i) for i, r in enumerate(REFUSED)])
def test_a_call_that_fits_no_signature_is_a_type_error_naming_the_parameters(act, message):
    s = plenarix.section("Plenarix", 5, 30, 12, 0.25, 5, 0.2)
    with pytest.raises(TypeError) as raised:
        act(s, plenarix.model())
    assert str(raised.value) == message


def test_a_call_that_needs_pybind11s_conversions_still_runs():
    # The last overload hands a call with the right names and count to the function itself, which
    # converts as pybind11 converts (an int for a bool).
    s = plenarix.section("Plenarix", 5, 30, 12, 0.25, 5, 0.2)
    resultants, tangents = s.evaluate([[0.0] * 8], tangents=1)
    assert resultants.shape == (1, 8) and tangents.shape == (1, 8, 8)
