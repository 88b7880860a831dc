"""Results as pandas DataFrames with named columns. pandas is imported only when a conversion
is asked for, so the rest of the package works without it."""
from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy as np

if TYPE_CHECKING:
    import pandas

__all__ = ["to_dataframe"]


def _pandas() -> Any:
    try:
        import pandas
    except ImportError:
        raise ImportError("to_dataframe needs pandas (Debian: python3-pandas)") from None
    return pandas


def _patterns(pd: Any, patterns: Any, fields: Any = ()) -> "pandas.DataFrame":
    """One row per pattern: items, size, support, then the records' other fields."""
    fields = fields or getattr(patterns[0] if patterns else None, "_fields", ())
    extra = [f for f in fields if f not in ("items", "support")]
    columns = {"items": pd.Series([tuple(p.items) for p in patterns], dtype=object),
               "size": pd.Series([len(p.items) for p in patterns], dtype=np.int64),
               "support": pd.Series([p.support for p in patterns], dtype=np.int64)}
    for f in extra:
        values = [getattr(p, f) for p in patterns]
        columns[f] = pd.Series(values, dtype=object if f == "occurrences" else None)
    return pd.DataFrame(columns)


def to_dataframe(result: Any) -> "pandas.DataFrame":
    """Converts a result of this package into a pandas DataFrame.

    Parameters
    ----------
    result : patterns, a spectrum or another table of records, or a SignificanceResult
        Patterns (as returned by ``mine``) become one row per pattern with the columns
        ``items`` (the tuple of items), ``size`` and ``support``; significant patterns (of
        ``significance``) add ``p_value``, ``level``, ``verdict``, ``by`` and
        ``occurrences``, and a ``SignificanceResult`` gives the table of its ``patterns``. A
        spectrum (``spectrum``, ``surrogate_spectrum``, ``estimate_spectrum``: records of
        ``SPECTRUM_DTYPE``) becomes one row per cell with the columns ``size``, ``support``
        and ``count``; any other structured array (such as ``SignificanceResult.sizes``) one
        row per record with a column per field.

    Returns
    -------
    pandas.DataFrame

    Raises
    ------
    ImportError
        pandas is not installed.
    TypeError
        The result is of none of these kinds.
    """
    pd = _pandas()
    if hasattr(result, "kept") and hasattr(result, "patterns"):  # a significance result
        from . import SignificantPattern
        return _patterns(pd, list(result.patterns), SignificantPattern._fields)
    names = getattr(getattr(result, "dtype", None), "names", None)
    if names:
        cells = np.asarray(result)
        return pd.DataFrame({n: cells[n] for n in names})
    if isinstance(result, (list, tuple)) and all(
            hasattr(p, "items") and hasattr(p, "support") for p in result):
        return _patterns(pd, list(result))
    raise TypeError("to_dataframe takes patterns, a spectrum, a structured array or a "
                    "significance result")
