"""Writes the type stub _core.pyi of the built extension module from the signatures pybind11
puts into its docstrings, so the stub always matches the module it describes.

Usage: stubgen.py PACKAGE_DIR   (the directory holding the built vandrel/_core*.so)
"""
import ast
import inspect
import pathlib
import re
import sys

import numpy

HEADER = '''"""Types of the extension module vandrel._core, generated from the built module."""
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Union
from typing import overload

import numpy
'''


def _split_top(text, sep=","):
    """Splits text at the separators outside brackets and parentheses."""
    parts, depth, cur = [], 0, []
    for ch in text:
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        if ch == sep and depth == 0:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    parts.append("".join(cur))
    return [p.strip() for p in parts if p.strip()]


def _type(text):
    """A pybind11 type spelling as a stub annotation."""
    text = text.strip()
    # numpy.ndarray[...] carries element types the stub cannot name.
    out, i = [], 0
    while i < len(text):
        if text.startswith("numpy.ndarray[", i):
            depth, j = 0, i + len("numpy.ndarray")
            while j < len(text):
                depth += text[j] == "["
                depth -= text[j] == "]"
                j += 1
                if depth == 0:
                    break
            out.append("numpy.ndarray")
            i = j
        else:
            out.append(text[i])
            i += 1
    text = "".join(out)
    text = re.sub(r"[\w:<>()\s]*::[\w:<>]*", "Any", text)  # C++ types without a Python name
    text = re.sub(r"\bvandrel\._core\.", "", text)
    text = re.sub(r"\bhandle\b", "Any", text)  # any Python object
    return text or "Any"


def _signature(name, line, method=False):
    """'name(a: int, b: float = 0.0) -> list' as a def line of the stub, or None."""
    m = re.match(re.escape(name) + r"\((.*)\)\s*(?:->\s*(.*))?$", line.strip())
    if not m:
        return None
    params = []
    for k, p in enumerate(_split_top(m.group(1))):
        if p in ("*", "/") or p.startswith("*"):
            params.append(p)
            continue
        head, _, default = p.partition("=")
        pname, _, ptype = head.partition(":")
        pname = pname.strip()
        if method and k == 0 and pname == "self":
            params.append("self")
            continue
        entry = f"{pname}: {_type(ptype)}" if ptype.strip() else pname
        if default.strip():
            entry += " = ..."
        params.append(entry)
    ret = _type(m.group(2)) if m.group(2) else "None"
    text = f"def {name}({', '.join(params)}) -> {ret}: ..."
    try:
        ast.parse(text)
    except SyntaxError:
        return None
    return text


def _function(name, obj, indent="", method=False):
    doc = (obj.__doc__ or "").strip().splitlines()
    sigs = [s for s in (_signature(name, d, method) for d in doc[:1]) if s]
    if doc and doc[0].startswith(name + "(*args, **kwargs)"):  # overloaded
        sigs = [s for s in (_signature(name, re.sub(r"^\d+\.\s*", "", d), method)
                            for d in doc if re.match(r"^\d+\.\s", d)) if s]
        sigs = [f"@overload\n{indent}{s}" for s in sigs]
    if not sigs:
        first = "self, " if method else ""
        sigs = [f"def {name}({first}*args: Any, **kwargs: Any) -> Any: ..."]
    summary = next((d for d in doc[1:] if d.strip() and not re.match(r"^\d+\.\s", d)), "")
    lines = []
    for s in sigs:
        if summary and not s.startswith("@overload"):
            s = s[:-3].rstrip() + f"\n{indent}    {_docstring(summary)}"
        lines.append(indent + s)
    return "\n".join(lines)


def _docstring(text):
    return '"""' + text.strip().replace('"""', "'''").replace("\\", "\\\\") + '"""'


def _class(name, cls):
    bases = [b for b in cls.__bases__ if b is not object and not b.__name__.startswith("pybind11")]
    base = ", ".join(b.__name__ for b in bases)
    lines = [f"class {name}({base}):" if base else f"class {name}:"]
    if cls.__doc__:
        lines.append(f"    {_docstring(cls.__doc__.strip().splitlines()[0])}")
    fields = getattr(cls, "__match_args__", None)
    if issubclass(cls, tuple) and fields:  # a struct sequence: named read-only fields
        for f in fields:
            lines.append(f"    @property\n    def {f}(self) -> Any: ...")
    for attr, value in sorted(vars(cls).items()):
        if attr.startswith("_") and attr not in ("__init__", "__len__", "__iter__",
                                                 "__getitem__", "__eq__"):
            continue
        if attr == "__init__" and not (getattr(value, "__doc__", "") or "").startswith("__init__("):
            continue  # no constructor of its own
        if isinstance(value, property):
            ret = "Any"
            doc = (value.fget.__doc__ or "") if value.fget else ""
            m = re.match(r"\((?:self|arg0)[^)]*\)\s*->\s*(.*)",
                         doc.strip().splitlines()[0] if doc.strip() else "")
            if m:
                ret = _type(m.group(1))
            lines.append(f"    @property\n    def {attr}(self) -> {ret}: ...")
        elif isinstance(value, staticmethod):
            lines.append("    @staticmethod\n" + _function(attr, value.__func__, "    "))
        elif callable(value) and not inspect.isclass(value):
            lines.append(_function(attr, value, "    ", method=True))
    if len(lines) == 1 or (len(lines) == 2 and cls.__doc__):
        lines.append("    ...")
    return "\n".join(lines)


def stub(module):
    """The text of the stub of module."""
    parts = [HEADER]
    for name, obj in sorted(vars(module).items(), key=lambda kv: (not inspect.isclass(kv[1]),
                                                                   kv[0])):
        if name.startswith("__"):
            continue
        if inspect.isclass(obj):
            parts.append(_class(name, obj))
        elif callable(obj):
            parts.append(_function(name, obj))
        elif isinstance(obj, (bool, int, float, str)):
            parts.append(f"{name}: {type(obj).__name__}")
        else:
            parts.append(f"{name}: numpy.dtype" if isinstance(obj, numpy.dtype)
                         else f"{name}: Any")
    text = "\n\n".join(parts) + "\n"
    ast.parse(text)
    return text


def main(argv):
    package = pathlib.Path(argv[1])
    sys.path.insert(0, str(package.parent))
    from vandrel import _core
    (package / "_core.pyi").write_text(stub(_core))


if __name__ == "__main__":
    main(sys.argv)
