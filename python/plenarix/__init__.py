"""Plenarix sections from Python, through the host stand-in that zdxhost uses.

plenarix.section('Plenarix', 7, 30, 12, 0.25, 5, 0.2, 2.4) loads the plug-in (found on
ZDX_PLUGIN_PATH, then in the installed and the built plug-in folders) and makes a section.
Results are float64 numpy arrays, copies of the plug-in's answers. Failures raise ValueError
(bad values), KeyError (unknown tags) or RuntimeError (a plug-in that fails), with the
messages zdxhost gives for the same request; the host's warnings are PlenarixWarning.
plugin_log() chooses where the plug-ins' binding lines and banners go.
"""
import os as _os
import sys as _sys

from ._build import INTERPRETER as _INTERPRETER, PYTHON_VERSION as _PYTHON_VERSION


def _refuse(reason):
    here = f"{_sys.version_info.major}.{_sys.version_info.minor}"
    if _sys.executable == _INTERPRETER:
        return ImportError(f"plenarix: {reason}")
    return ImportError(
        f"plenarix was built for the Python at {_INTERPRETER} (Python {_PYTHON_VERSION}, with numpy), "
        f"but this is {_sys.executable or 'an interpreter'} (Python {here}): {reason}. "
        f"Run it with {_INTERPRETER}, or build the module for this interpreter "
        f"(cmake -DPython_EXECUTABLE={_sys.executable or 'PYTHON'}, or pip install from the checkout)")


# The extension needs numpy of the interpreter it was built for; another interpreter (one without
# numpy, or of another version) gets one error that names the interpreter to use.
try:
    import numpy as _numpy  # noqa: F401
except ImportError as _failure:
    raise _refuse(f"it has no numpy ({_failure})") from None
try:
    from . import _plenarix
except ImportError as _failure:
    raise _refuse(f"the extension module does not load ({_failure})") from None

from ._plenarix import (  # noqa: E402
    Model,
    NotConverged,
    PlenarixWarning,
    Section,
    __version__,
    get,
    history_columns,
    loaded_file,
    model,
    remove,
    search_path,
    section,
    tags,
)

__all__ = [
    "Model", "NotConverged", "PlenarixWarning", "Section", "get", "history_columns", "loaded_file",
    "model", "plugin_log", "remove", "search_path", "section", "tags",
]

for _type in (Model, Section):
    _type.__module__ = __name__


def plugin_log(target):
    """Chooses where the plug-ins' binding lines and banners go, before the first section.

    target is None (nowhere, as zdxhost -q), a path (a file, truncated, as zdxhost
    --plugin-log FILE), a logging.Logger (one INFO record per line), or a text stream (an
    object with write(), such as sys.stderr or io.StringIO). By default they go to standard
    error. The plug-ins' warnings and the host's own stay what they are (on standard error, and
    PlenarixWarning); failures stay exceptions. RuntimeError once a plug-in is bound.
    """
    import logging

    if _plenarix._plugins_bound():
        raise RuntimeError("plugin_log: a plug-in is bound already and has written its binding lines; "
                           "choose where they go before the first section")
    if target is None:
        sink = None
    elif isinstance(target, logging.Logger):
        logger = target

        def sink(text):
            for line in text.splitlines():
                logger.info("%s", line)
    elif isinstance(target, (str, bytes, _os.PathLike)):
        path = _os.fsdecode(target)
        if not path:
            raise ValueError("plugin_log: the file name is empty")
        # Opened (and truncated) now, so that a file that cannot be written is refused here.
        stream = open(path, "w", encoding="utf-8", errors="backslashreplace")

        def sink(text, stream=stream):
            stream.write(text)
            stream.flush()
    elif callable(getattr(target, "write", None)):
        stream = target

        def sink(text):
            stream.write(text)
            flush = getattr(stream, "flush", None)
            if callable(flush):
                flush()
    else:
        raise TypeError("plugin_log: expected None, a path, a logging.Logger or a text stream, not "
                        + type(target).__name__)
    _plenarix._set_plugin_log(sink)
