"""The tables every front's tests share, read for the Python-driven tests (the module's, the C
API's through ctypes, the viewer's): the reference settings and the setting errors."""

import os

DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def named_values(options):
    """The tool's options as (name, value) pairs; a flag's value is ""."""
    pairs, index = [], 0
    while index < len(options):
        flag = index + 1 == len(options) or options[index + 1].startswith("--")
        pairs.append((options[index][2:], "" if flag else options[index + 1]))
        index += 1 if flag else 2
    return pairs


def reference_settings():
    """name: the options of `hdri-lights extract` that give the setting, as typed."""
    settings = {}
    with open(os.path.join(DATA_DIR, "reference", "settings.txt")) as file:
        for line in file:
            if line.strip() and not line.startswith("#"):
                name, *options = line.split()
                settings[name] = options
    return settings


def setting_errors():
    """(settings as (name, value) pairs in the order set, the tool's message) for each setting
    error every front refuses."""
    cases = []
    with open(os.path.join(DATA_DIR, "setting-errors.txt")) as file:
        for line in file:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                pairs, message = line.split("\t")
                cases.append(([tuple(pair.split("=", 1)) for pair in pairs.split()], message))
    return cases
