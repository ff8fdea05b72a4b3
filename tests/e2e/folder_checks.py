"""What a folder the program wrote into holds, looked at from outside."""

import os


def entries(folder):
    """Every name in the folder, hidden ones included."""
    return sorted(os.listdir(folder))


def assert_decodes(test, path):
    from PIL import Image
    # From an open file: given a path, PIL resolves it, and a path into
    # another mount namespace (/proc/<pid>/root/...) resolves to our own.
    with open(path, "rb") as f, Image.open(f) as im:
        im.load()  # every byte: a truncated file fails here
        test.assertGreater(im.size[0] * im.size[1], 0, path)


def hidden_temporaries(folder):
    return [name for name in entries(folder) if name.startswith(".")]
