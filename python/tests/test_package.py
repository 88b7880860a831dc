# The package as users get it: installed by pip from a clean clone into a fresh virtual
# environment and imported from elsewhere, one version everywhere, typed public functions.
import ast
import inspect
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

import vandrel

SOURCE = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = pathlib.Path(vandrel.__file__).parent


def _version_file():
    return (SOURCE / "VERSION").read_text().strip()


def _run(cmd, **kw):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_"))}
    env.update(PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    r = subprocess.run(cmd, env=env, capture_output=True, text=True, **kw)
    assert r.returncode == 0, \
        f"{' '.join(map(str, cmd))} failed:\n{r.stdout[-3000:]}\n{r.stderr[-3000:]}"
    return r.stdout


# Catches a package that only works from the build tree: a build that does not run from a
# clone, an extension missing from the wheel or installed elsewhere than the interpreter that ran
# pip, a missing stub or marker, or an installed module that mines differently.
@pytest.mark.skipif(shutil.which("git") is None or shutil.which("cmake") is None
                    or not (SOURCE / ".git").exists(), reason="needs git, cmake and a git tree")
def test_pip_install_from_clean_clone(tmp_path):
    clone = tmp_path / "clone"
    _run(["git", "clone", "-q", str(SOURCE), str(clone)])
    venv = tmp_path / "venv"
    _run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)])
    python = venv / "bin" / "python"
    wheels = tmp_path / "wheels"
    _run([python, "-m", "pip", "wheel", "-q", "--no-build-isolation", "--no-deps", "-w", wheels,
          clone])
    (wheel,) = wheels.glob("vandrel-*.whl")
    names = zipfile.ZipFile(wheel).namelist()
    for want in ("vandrel/__init__.py", "vandrel/py.typed", "vandrel/_core.pyi",
                 "vandrel/_version.py", "vandrel/plot.py"):
        assert want in names
    assert any(n.startswith("vandrel/_core.") and n.endswith(".so") for n in names)
    _run([python, "-m", "pip", "install", "-q", "--no-build-isolation", clone])

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    trains = [[1.0, 2.0, 5.0], [1.1, 4.0, 5.05], [0.2, 1.05, 5.02]]
    out = _run([python, "-c", "import json, sys, vandrel; print(json.dumps([vandrel.__file__, "
                "vandrel.__version__, vandrel.mine(json.loads(sys.argv[1]), 0.2)]))",
                json.dumps(trains)], cwd=elsewhere)
    where, version, patterns = json.loads(out)
    assert pathlib.Path(where).resolve().is_relative_to(venv.resolve())
    assert version == _version_file()
    assert [(tuple(i), s) for i, s in patterns] == vandrel.mine(trains, 0.2)


# Catches versions that drift apart: the package, the command and the jar each read one file.
def test_one_version_everywhere():
    want = _version_file()
    assert vandrel.__version__ == want
    command = PACKAGE.parents[1] / "bin" / "vandrel"
    if command.exists():
        assert _run([command, "--version"]).strip() == f"vandrel {want}"
    jar = os.environ.get("VANDREL_JAR")
    if jar:
        manifest = zipfile.ZipFile(jar).read("META-INF/MANIFEST.MF").decode()
        assert f"Implementation-Version: {want}" in manifest.splitlines()


# Catches a stub that no longer matches the extension: a name of the module left out, or a
# function whose parameters the stub spells differently from the module.
def test_stub_matches_extension():
    from vandrel import _core
    tree = ast.parse((PACKAGE / "_core.pyi").read_text())
    stubbed = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            stubbed.setdefault(node.name, node)
        elif isinstance(node, ast.AnnAssign):
            stubbed[node.target.id] = node
    public = {n for n in dir(_core) if not n.startswith("__")}
    assert public <= set(stubbed)
    for name in public:
        obj = getattr(_core, name)
        if callable(obj) and not inspect.isclass(obj):
            first = obj.__doc__.splitlines()[0]
            params = first[first.index("(") + 1:first.rindex(")")]
            if "*args" in params:
                continue
            want = [p.split(":")[0].strip() for p in params.split(", ") if p]
            assert [a.arg for a in stubbed[name].args.args] == want, name


def _public_functions():
    import vandrel.frames
    import vandrel.plot
    import vandrel.report
    for module in (vandrel, vandrel.frames, vandrel.plot, vandrel.report):
        for name in getattr(module, "__all__", ()):
            obj = getattr(module, name)
            if inspect.isfunction(obj):
                yield f"{module.__name__}.{name}", obj
            elif inspect.isclass(obj) and obj.__module__.startswith("vandrel"):
                for attr, fn in vars(obj).items():  # the methods a class defines itself
                    if inspect.isfunction(fn) and not attr.startswith("_"):
                        yield f"{module.__name__}.{name}.{attr}", fn


# Catches a public function without hints on every parameter and on its result, which editors
# and type checkers then cannot check, or with a parameter that help() does not explain.
@pytest.mark.parametrize("name,fn", list(_public_functions()))
def test_public_functions_are_typed_and_documented(name, fn):
    sig = inspect.signature(fn)
    params = [p for p in sig.parameters.values() if p.name != "self"]
    missing = [p.name for p in params if p.annotation is p.empty]
    assert not missing, f"{name}: no type hint for {missing}"
    assert sig.return_annotation is not sig.empty, f"{name}: no return type"
    assert fn.__doc__, f"{name}: no documentation"
    words = set(re.findall(r"\w+", fn.__doc__))
    undocumented = [p.name for p in params if p.kind is not p.VAR_KEYWORD
                    and p.name not in words]
    assert not undocumented, f"{name}: help() does not explain {undocumented}"


# Catches an optional extra imported with the package, which then fails to import (or is
# slow to) where the extra is not installed.
def test_optional_extras_are_not_imported_with_the_package():
    code = ("import sys, vandrel, vandrel.plot, vandrel.report, vandrel.frames; "
            "print(' '.join(m for m in ('pandas', 'matplotlib', 'distributed', 'dask', 'tqdm')"
            " if m in sys.modules))")
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 0 and r.stdout.strip() == "", r.stderr
    blocked = ("import sys; [sys.modules.__setitem__(m, None) for m in ('pandas', "
               "'matplotlib')]; import vandrel; "
               "print(vandrel.mine([[1.0, 2.0], [1.0, 2.0]], 0.1)); vandrel.to_dataframe([])")
    r = subprocess.run([sys.executable, "-c", blocked], capture_output=True, text=True)
    assert "support=2" in r.stdout and "needs pandas" in r.stderr


# Catches DataFrames whose columns or values differ from the records they come from.
def test_dataframes_hold_the_records(example):
    pd = pytest.importorskip("pandas")
    names = [f"n{i}" for i in range(len(example))]
    for patterns in (vandrel.mine(example, 0.003, min_support=8, min_size=3),
                     vandrel.mine(example, 0.003, min_support=8, min_size=3, names=names),
                     []):
        df = vandrel.to_dataframe(patterns)
        assert list(df.columns) == ["items", "size", "support"]
        assert len(df) == len(patterns)
        assert [(tuple(r.items), r.support) for r in df.itertuples()] == \
            [(p.items, p.support) for p in patterns]
        assert (df["size"] == df["items"].map(len)).all()
        assert df["support"].dtype.kind == "i"
    spec = vandrel.spectrum(example, 0.003, min_support=3)
    df = vandrel.to_dataframe(spec)
    assert list(df.columns) == ["size", "support", "count"]
    assert df.to_records(index=False).tolist() == spec.tolist()
    assert isinstance(df, pd.DataFrame)
    test = vandrel.significance(example, 0.003, count=99, seed=3, min_support=8, min_size=3,
                                occurrences=True)
    assert test.patterns
    df = vandrel.to_dataframe(test)
    assert list(df.columns) == ["items", "size", "support", "p_value", "level", "verdict", "by",
                                "occurrences"]
    for row, p in zip(df.itertuples(index=False), test.patterns):
        assert (row.items, row.support, row.p_value, row.level, row.verdict, row.by) == \
            (p.items, p.support, p.p_value, p.level, p.verdict, p.by)
        assert row.size == len(p.items) and row.occurrences is p.occurrences
    sizes = vandrel.to_dataframe(test.sizes)
    assert list(sizes.columns) == list(vandrel.SIZES_DTYPE.names)
    assert sizes.to_records(index=False).tolist() == test.sizes.tolist()
    with pytest.raises(TypeError):
        vandrel.to_dataframe({"size": 2})
