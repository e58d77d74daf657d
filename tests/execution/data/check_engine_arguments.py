"""Checks command lines against the engine's own argument parsers, and runs nothing else.

Reads a JSON list of {"name", "module", "arguments"} on standard input, run from the engine's
folder. Each module is imported and its main() called with the arguments; the parser parses them
as it would for a real run, and the call stops there. Prints one JSON object: for every name,
{"ok": true} or {"ok": false, "message": <the parser's complaint>}.
"""

import argparse
import importlib
import inspect
import json
import sys


class Parsed(Exception):
    pass


class Refused(Exception):
    pass


_real_parse_args = argparse.ArgumentParser.parse_args


def _parse_then_stop(self, args=None, namespace=None):
    _real_parse_args(self, args, namespace)
    raise Parsed()


def _refuse(self, message):
    raise Refused(f"{self.prog}: {message}")


def _patch(step_module):
    argparse.ArgumentParser.parse_args = _parse_then_stop
    argparse.ArgumentParser.error = _refuse
    # The engine's parser reports its errors as the step's fatal line; here they are only read.
    step_module.ArgumentParser.error = _refuse


def check(module_name, arguments, step_module):
    module = importlib.import_module(module_name)
    main = getattr(module, "main", None)
    if main is None:
        return f"{module_name} has no main()"
    takes_step = len(inspect.signature(main).parameters) >= 2
    try:
        if takes_step:
            main(step_module.Step(module_name.rsplit(".", 1)[-1]), list(arguments))
        else:
            main(list(arguments))
    except Parsed:
        return None
    except Refused as refusal:
        return str(refusal)
    return f"{module_name} returned without parsing its arguments"


def run():
    requests = json.load(sys.stdin)
    step_module = importlib.import_module("helpers.step")
    _patch(step_module)
    verdicts = {}
    for request in requests:
        try:
            message = check(request["module"], request["arguments"], step_module)
        except Exception as error:  # an import or a main that fails before parsing
            message = f"{type(error).__name__}: {error}"
        verdicts[request["name"]] = {"ok": True} if message is None else {"ok": False, "message": message}
    json.dump(verdicts, sys.stdout)


if __name__ == "__main__":
    run()
