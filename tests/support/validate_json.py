#!/usr/bin/env python3
"""Checks one qxf --json document, read from standard input, against the
schema named as the first argument (JSON Schema draft 2020-12). Prints each
error and exits 1 when there is one; exits 0 when the document is valid."""
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    text = sys.stdin.buffer.read().decode("utf-8")
    try:
        document = json.loads(text)
    except json.JSONDecodeError as error:
        print(f"not JSON: {error}")
        return 1
    validator = jsonschema.Draft202012Validator(
        schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
    for error in errors:
        where = "/".join(str(part) for part in error.absolute_path)
        print(f"{where or '(document)'}: {error.message}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
