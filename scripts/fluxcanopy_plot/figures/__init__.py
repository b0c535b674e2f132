"""One module per figure. A figure module defines

    NAME          the PNG file's name in the figures' folder
    ORDER         its place on the index page (and the order of drawing)
    draw(tables)  the figure drawn from a context.RunTables: a pair
                  (matplotlib Figure, caption for the index page), or None
                  when the run's tables hold nothing for it (the module says
                  why with common.warn when that is worth a warning)

Modules are found by listing this folder, so a new figure is one new file.
Modules whose names begin with an underscore are shared drawing code."""

import importlib
import pkgutil


def figure_modules():
    """The figure modules in their order on the page."""
    modules = [importlib.import_module(f"{__name__}.{info.name}")
               for info in pkgutil.iter_modules(__path__) if not info.name.startswith("_")]
    return sorted(modules, key=lambda module: (module.ORDER, module.NAME))
