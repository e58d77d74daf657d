"""The cut document (edit.edl.json): reading, writing and the contract version.

Run as a module it prints the contract version this engine writes, or checks a file:

    python3 -m helpers.edl --version
    python3 -m helpers.edl --check edit.edl.json
"""

import argparse
import json
import os
import sys
import tempfile

EDL_VERSION = 1
CONTRACT_VERSION = "1.6"


def write_json_atomically(path, document):
    """Writes JSON through a temporary file in the same folder, then renames it into place."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as out:
            json.dump(document, out, indent=2, sort_keys=True, ensure_ascii=False)
            out.write("\n")
            out.flush()
            os.fsync(out.fileno())
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass
        raise


def read_json(path):
    with open(path, "r", encoding="utf-8") as f:
        return json.load(f)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="helpers.edl", description=__doc__.splitlines()[0])
    parser.add_argument("--version", action="store_true", help="print the contract version")
    parser.add_argument("--check", metavar="EDL", help="check that a cut file is readable JSON of version 1")
    args = parser.parse_args(argv)
    if args.check:
        try:
            document = read_json(args.check)
        except (OSError, ValueError) as error:
            print(f"unreadable: {error}", file=sys.stderr)
            return 1
        if not isinstance(document, dict) or document.get("version") != EDL_VERSION:
            print("not a version 1 cut", file=sys.stderr)
            return 1
        return 0
    print(CONTRACT_VERSION)
    return 0


if __name__ == "__main__":
    sys.exit(main())
