#!/usr/bin/env python3
"""Checks a session.json against the JSON Schema of its kind, as any program
that reads it would: python3-jsonschema, Debian's package of the reference
implementation. Usage: schema_check.py SCHEMA FILE. Exits 0 when the file is
valid; else 1, with each error on stderr (its place in the file and what is
wrong)."""

import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    try:
        with open(sys.argv[2], "rb") as f:
            document = json.loads(f.read().decode("utf-8", errors="strict"))
    except (OSError, ValueError) as e:
        print("%s: %s" % (sys.argv[2], e), file=sys.stderr)
        return 1
    errors = sorted(jsonschema.Draft7Validator(schema).iter_errors(document),
                    key=lambda e: list(e.absolute_path))
    for e in errors:
        place = "/".join(str(p) for p in e.absolute_path) or "(the whole)"
        print("%s: %s: %s" % (sys.argv[2], place, e.message), file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
