#!/usr/bin/env python3
"""Fails when a file under src/ includes a later layer than its own.

The layers and their order are the rows of the table under "## Layers" in
docs/architecture.md: a folder may include itself and the folders above it.
Usage: scripts/check_layers.py [ROOT]   (ROOT defaults to the repository)
"""
import pathlib
import re
import sys


def layer_order(doc):
    """The folder names of the layer table, top (lowest layer) first."""
    order = []
    in_layers = False
    for line in doc.read_text(encoding="utf-8").splitlines():
        if line.startswith("## "):
            in_layers = line.strip() == "## Layers"
            continue
        match = re.match(r"\|\s*`src/([a-z_]+)/`\s*\|", line)
        if in_layers and match:
            order.append(match.group(1))
    return order


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    order = layer_order(root / "docs" / "architecture.md")
    if not order:
        print("check_layers: no layer table in docs/architecture.md", file=sys.stderr)
        return 2
    rank = {name: i for i, name in enumerate(order)}
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    faults = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        own = path.relative_to(root / "src").parts[0]
        if own not in rank:
            faults.append(f"{path.relative_to(root)}: folder src/{own}/ is not in the layer table")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = include.match(line)
            if not match or "/" not in match.group(1):
                continue  # a generated header or a file of the same folder
            target = match.group(1).split("/")[0]
            if target in rank and rank[target] > rank[own]:
                faults.append(f"{path.relative_to(root)}:{number}: src/{own}/ includes \"{match.group(1)}\" "
                              f"of a later layer (src/{target}/)")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
