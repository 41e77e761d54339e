"""The library's view of its environment, which it reads once per process.

The library's hosted platform is built from the environment (``KORAX_DRIVER_PLUGIN`` and the
rest) at the first device or container call of the process, and the virtual device's plug-in reads
its ``KORAX_SIM_*`` variables once, when it is loaded. So the virtual device must be chosen before
that first call, and one process has one configuration of it. This module remembers what the
library saw, so that :meth:`korax.Device.virtual` can say so instead of silently opening another
device than the one asked for.
"""

from __future__ import annotations

import os

from ._locate import locate

_PLUGIN_VARIABLE = "KORAX_DRIVER_PLUGIN"
# Besides the plug-in, only the platform identifier (KORAX_PLATFORM_ID 0 reaches the ports without
# a driver) and the trace (KORAX_TRACE records the open) make an open more than a certain failure.
_DRIVER_VARIABLES = (_PLUGIN_VARIABLE, "KORAX_PLATFORM_ID", "KORAX_TRACE")
WITHOUT_DRIVER = ("No driver plug-in is named (KORAX_DRIVER_PLUGIN), so no device can open here; "
                  "korax.Device.virtual() opens the virtual device.")
_seen: dict[str, str | None] | None = None  # the environment at the library's first use


def _variables() -> dict[str, str | None]:
    names = [_PLUGIN_VARIABLE] + sorted(n for n in os.environ if n.startswith("KORAX_SIM_"))
    return {name: os.environ.get(name) for name in names}


def started() -> None:
    """Note that the library is about to read its environment (the first call does)."""
    global _seen
    if _seen is None:
        _seen = _variables()


def without_driver() -> bool:
    """Whether an open would certainly fail for want of a driver: the library has not read its
    environment yet and nothing in it names a driver. The hosted library reaches devices only
    through a driver plug-in; asking it anyway would fix that empty environment for the process,
    and the virtual device could not be chosen afterwards."""
    return _seen is None and not any(os.environ.get(name) for name in _DRIVER_VARIABLES)


def use_virtual(settings: dict[str, str]) -> str:
    """Point the library at the virtual device's plug-in, configured with `settings`
    (``KORAX_SIM_*`` variables), and return the plug-in's path; raise RuntimeError when the
    library has already read a different environment."""
    plugin = str(locate("plugin"))
    wanted = {_PLUGIN_VARIABLE: plugin, **settings}
    if _seen is None:
        os.environ.update(wanted)
        started()
        return plugin
    differing = {name: value for name, value in wanted.items() if _seen.get(name) != value}
    if differing:
        have = ", ".join(f"{name}={_seen.get(name)}" for name in differing)
        want = ", ".join(f"{name}={value}" for name, value in differing.items())
        raise RuntimeError(
            f"the library read its environment at its first use in this process ({have}) and "
            f"keeps it; this virtual device needs {want}. Choose the virtual device before any "
            "other device or container call, and use one configuration per process.")
    return plugin
