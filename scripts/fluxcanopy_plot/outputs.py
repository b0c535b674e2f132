"""Files written to temporary names in the figures' folder and renamed over
their final names only when every one of them is complete."""

import os
import tempfile

from .common import DPI


class Outputs:
    def __init__(self, directory):
        self.directory = directory
        self.pending = []  # (temporary path, final path)
        mask = os.umask(0)
        os.umask(mask)
        self.mode = 0o666 & ~mask

    def _temporary(self, name):
        handle, path = tempfile.mkstemp(prefix=f".{name}.", suffix=".tmp", dir=self.directory)
        os.close(handle)
        os.chmod(path, self.mode)
        self.pending.append((path, os.path.join(self.directory, name)))
        return path

    def figure(self, name, figure):
        figure.savefig(self._temporary(name), format="png", dpi=DPI)

    def text(self, name, text):
        with open(self._temporary(name), "w", encoding="utf-8") as handle:
            handle.write(text)

    def commit(self):
        for temporary, final in self.pending:
            os.replace(temporary, final)
        return [final for _, final in self.pending]

    def discard(self):
        for temporary, _ in self.pending:
            if os.path.exists(temporary):
                os.unlink(temporary)
