#!/usr/bin/env python3
"""Fails when a .cpp file of the tree is named by no CMakeLists.txt.

The build lists its sources one by one; a file that no list names would not
be built, and its tests would not run. Each .cpp under src/, tests/ and
fuzz/ must appear, by its path relative to the folder of a CMakeLists.txt
above it, in that CMakeLists.txt (bench/ builds with its own scripts).
Usage: scripts/check_source_lists.py [ROOT]   (ROOT defaults to the repository)
"""
import pathlib
import sys


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    missing = []
    for top in ("src", "tests", "fuzz"):
        for path in sorted((root / top).rglob("*.cpp")):
            listed = False
            folder = path.parent
            while not listed and folder != root:
                lists = folder / "CMakeLists.txt"
                if lists.exists() and path.relative_to(folder).as_posix() in lists.read_text(encoding="utf-8"):
                    listed = True
                folder = folder.parent
            if not listed:
                missing.append(path.relative_to(root).as_posix())
    for name in missing:
        print(f"{name}: named by no CMakeLists.txt, so it is not built", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
