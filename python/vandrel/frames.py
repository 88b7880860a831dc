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


def _is_spectrum(result: Any) -> bool:
    names = getattr(getattr(result, "dtype", None), "names", None)
    return names is not None and {"size", "support", "count"} <= set(names)


def to_dataframe(result: Any) -> "pandas.DataFrame":
    """Converts a result of this package into a pandas DataFrame.

    Parameters
    ----------
    result : list of Pattern, spectrum array, or an object with a ``to_dataframe`` method
        Patterns (as returned by ``mine``) become one row per pattern with the columns
        ``items`` (the tuple of items), ``size`` and ``support``. A spectrum (a structured
        array of ``SPECTRUM_DTYPE``, from ``spectrum``, ``surrogate_spectrum`` or
        ``estimate_spectrum``) becomes one row per cell with the columns ``size``, ``support``
        and ``count``. Other results convert themselves.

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
    own = getattr(result, "to_dataframe", None)
    if callable(own):
        return own()
    if _is_spectrum(result):
        cells = np.asarray(result)
        return pd.DataFrame({"size": cells["size"], "support": cells["support"],
                             "count": cells["count"]})
    if isinstance(result, (list, tuple)) and all(
            hasattr(p, "items") and hasattr(p, "support") for p in result):
        return pd.DataFrame({"items": pd.Series([tuple(p.items) for p in result], dtype=object),
                             "size": pd.Series([len(p.items) for p in result], dtype=np.int64),
                             "support": pd.Series([p.support for p in result], dtype=np.int64)})
    raise TypeError("to_dataframe takes patterns, a spectrum or a result with to_dataframe()")
