"""Running the GUI program in tests: Qt's offscreen platform, with its settings,
caches and run-time files inside the test's own directory."""

import os


def gui_environment(root):
    """The environment variables for zelno-qt; the directories are made under
    root, owner-only (the run-time directory holds the payment URI socket)."""
    env = {"QT_QPA_PLATFORM": "offscreen"}
    for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data"),
                     ("XDG_RUNTIME_DIR", "runtime")):
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[var] = path
    return env
