"""Approves a cut: stamps who approved it, a digest of what was approved and the source it is bound to.

    python3 -m helpers.approve --edl EDL --approver NAME [--source SOURCE]

The stamp is three keys of the cut's audit: "approved_by"; "approved_digest", "sha256:" and the
digest of everything the approval covers (the segments, the b-roll and music plans, the render
settings, the force-cut and redacted spans as sets, the source's length, audio stream and file
name); and "source_fingerprint", the source file by name, size, length and SHA-256. The
application keeps the stamp over rewrites that leave that content alone, so the digest is taken
over the values as the application writes them back, never over the bytes of the file.

Rendering with --require-approval checks the same three keys (``require_approval``).
"""

import hashlib
import json
import math
import os
import threading

from . import edl, folder_file, media
from .step import ArgumentParser, StepError, main_entry

STEP = "approve"
HASH_CHUNK = 1 << 20


# --- the approved content ---------------------------------------------------------------------

def _canonical(value):
    """Numbers as floats: the application writes 10 back as 10.0, which must not break a digest."""
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, (int, float)):
        value = float(value)
        if not math.isfinite(value):
            raise StepError("The cut holds a number that is not finite.")
        return value
    if isinstance(value, list):
        return [_canonical(v) for v in value]
    if isinstance(value, dict):
        return {str(k): _canonical(v) for k, v in value.items()}
    raise StepError(f"The cut holds a value JSON does not know: {type(value).__name__}")


def _with_defaults(record, defaults, drop_none=()):
    out = dict(record) if isinstance(record, dict) else {}
    for key, default in defaults.items():
        if out.get(key) is None:
            out[key] = default
    for key in drop_none:
        if key in out and out[key] is None:
            del out[key]
    return out


def _segment(segment):
    out = _with_defaults(segment, {"word_idx_range": None})
    if out.get("content_risk") is None:
        out.pop("content_risk", None)
    return out


def _plan(plan, key, normalise):
    if not isinstance(plan, dict):
        return None
    out = dict(plan)
    out[key] = [normalise(item) for item in (plan.get(key) or [])]
    return out


def _zone(zone):
    return _with_defaults(zone, {"gain_db": -20.0, "fade_in_s": 0.0, "fade_out_s": 0.0}, drop_none=("track_ref",))


def _insert(insert):
    out = _with_defaults(insert, {"mode": "fullscreen", "pos": "bottom-right", "scale": 0.35, "opacity": 1.0,
                                  "fade_in_s": 0.0, "fade_out_s": 0.0, "decided_by": "mechanical"})
    out["cue"] = _with_defaults(out.get("cue"), {"word_idx_range": None})
    return out


def _span_set(audit, key):
    spans = set()
    for span in audit.get(key) or []:
        if isinstance(span, dict):
            spans.add((float(span["start"]), float(span["end"])))
    return [list(span) for span in sorted(spans)]


def content_digest(document):
    """The digest of what an approval covers, as "sha256:<hex>"."""
    source = document.get("source") or {}
    audit = document.get("audit") or {}
    render = _with_defaults(document.get("render"), {"loudnorm_lufs": -14.0, "avoid_negative_ts": "make_zero"})
    content = {
        "segments": [_segment(s) for s in document.get("segments") or []],
        "broll": _plan(document.get("broll"), "inserts", _insert),
        "music_plan": _plan(document.get("music_plan"), "zones", _zone),
        "render": render,
        "force_cut_spans": _span_set(audit, "force_cut_spans"),
        "redact_spans": _span_set(audit, "redact_spans"),
        "duration_s": source.get("duration_s"),
        "audio_stream_idx": source.get("audio_stream_idx"),
        "source_name": os.path.basename(str(source.get("path") or "")),
    }
    text = json.dumps(_canonical(content), sort_keys=True, separators=(",", ":"), ensure_ascii=False,
                      allow_nan=False)
    return "sha256:" + hashlib.sha256(text.encode("utf-8")).hexdigest()


# --- the source -------------------------------------------------------------------------------

def file_sha256(path, stop=None):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            if stop is not None and stop.is_set():
                return None
            chunk = f.read(HASH_CHUNK)
            if not chunk:
                break
            digest.update(chunk)
    return digest.hexdigest()


def fingerprint(path, info):
    return {
        "role": "source",
        "name": os.path.basename(path),
        "size_bytes": int(os.path.getsize(path)),
        "duration_s": round(float(info["duration_s"] or 0.0), 3),
        "algorithm": "sha256",
        "sha256": file_sha256(path),
    }


def resolve_source(document, edl_path, given):
    """The source file: the one given, else the cut's own, relative to the cut's folder."""
    if given:
        return os.path.abspath(given)
    recorded = (document.get("source") or {}).get("path")
    if not isinstance(recorded, str) or not recorded:
        return None
    if os.path.isabs(recorded):
        return recorded
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(edl_path)), recorded))


def read_cut(path):
    """The cut's bytes and document, checked as the application checks it."""
    try:
        data = folder_file.read_bytes(path)
    except FileNotFoundError:
        raise StepError(f"The cut does not exist: {path}", code="cut_file_unreadable")
    except StepError:
        raise  # refused by the folder's reader: its own words name the file
    except OSError as error:
        raise StepError(f"The cut could not be read: {path}: {error.strerror}", code="cut_file_unreadable")
    try:
        document = edl.validate_bytes(data)
    except edl.EdlValidationError as error:
        raise StepError(f"The cut {os.path.basename(path)} is not valid: {error.reason}", code="cut_file_unreadable")
    return data, document


def refuse_newer_contract(document, path):
    version = edl.parsed_contract_version((document.get("audit") or {}).get("contract_version"))
    if version is not None and version > edl.parsed_contract_version(edl.CONTRACT_VERSION):
        raise StepError(f"The cut {os.path.basename(path)} was written under the newer contract "
                        f"{document['audit']['contract_version']}; this engine writes {edl.CONTRACT_VERSION} "
                        "and leaves it alone.")


class SourceCheck:
    """Proves, beside the work that needs it, that a source is the clip that was approved.

    Hashing a long recording takes a while, so it runs on a thread while the render runs; the
    verdict is asked for before anything is published.
    """

    def __init__(self, path, approved):
        self.path = path
        self.approved = approved
        self._stop = threading.Event()
        self._result = None
        self._thread = threading.Thread(target=self._run, name="source-hash", daemon=True)

    def start(self):
        self._thread.start()
        return self

    def _run(self):
        try:
            self._result = file_sha256(self.path, self._stop)
        except OSError as error:
            self._result = error

    def stop(self):
        self._stop.set()

    def verdict(self, step):
        step.wait_for(self._thread)
        if isinstance(self._result, OSError):
            raise StepError(f"The source could not be read: {self._result.strerror}")
        if self._result != self.approved.get("sha256"):
            raise StepError(f"{os.path.basename(self.path)} is not the approved clip: its content differs from "
                            "the clip that was approved.")


def require_approval(document, edl_path, source_path):
    """Refuses a cut without a valid approval, or a source that is not the approved clip.

    Returns the check of the source's content, started; its verdict must be asked for before
    an output is published.
    """
    name = os.path.basename(edl_path)
    audit = document.get("audit") or {}
    approved_by = audit.get("approved_by")
    prints = audit.get("source_fingerprint")
    if not isinstance(approved_by, str) or not approved_by or not isinstance(prints, list) or not prints:
        raise StepError(f"The cut {name} is not approved: approve it, then try again.")
    digest = audit.get("approved_digest")
    if not isinstance(digest, str) or not digest.startswith("sha256:"):
        raise StepError(f"The cut {name} is not approved by a digest-aware engine: approve it again.")
    if digest != content_digest(document):
        raise StepError(f"digest mismatch: the cut {name} changed after it was approved, so it is not approved "
                        "in this form. Approve it again.")
    approved = next((p for p in prints if isinstance(p, dict) and p.get("role") == "source"), prints[0])
    if not isinstance(approved, dict):
        raise StepError(f"The cut {name} is not approved: its source fingerprint cannot be read.")
    base = os.path.basename(source_path)
    if base != approved.get("name"):
        raise StepError(f"{base} is not the approved clip: the cut was approved for {approved.get('name')}.")
    if os.path.getsize(source_path) != approved.get("size_bytes"):
        raise StepError(f"{base} is not the approved clip: its size differs from the clip that was approved.")
    return SourceCheck(source_path, approved).start()


# --- the step ---------------------------------------------------------------------------------

def approve(step, args):
    edl_path = os.path.abspath(args.edl)
    approver = args.approver.strip()
    if not approver:
        raise StepError("The approver's name is empty.")
    _, document = read_cut(edl_path)
    refuse_newer_contract(document, edl_path)
    step.start(msg="approving the cut")
    step.start_heartbeat()
    source = resolve_source(document, edl_path, args.source)
    if source is None or not os.path.isfile(source):
        raise StepError("The approval needs the source video, and it was not found"
                        + (f": {source}" if source else "") + ".")
    info = media.probe(step, source)
    step.progress(pct=10, msg="fingerprinting the source")
    print_ = fingerprint(source, info)
    step.progress(pct=90, msg="writing the approval")
    audit = document["audit"]
    audit["approved_by"] = approver
    audit["approved_digest"] = content_digest(document)
    audit["source_fingerprint"] = [print_]
    try:
        edl.validate(document)
    except edl.EdlValidationError as error:
        raise StepError(f"The approved cut failed its own check, nothing was written: {error.reason}")
    edl.write_json_atomically(edl_path, document)
    step.done(output=edl_path, msg=f"approved by {approver}")


def main(step, argv):
    parser = ArgumentParser(prog="helpers.approve", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("--edl", required=True, help="the cut to approve")
    parser.add_argument("--approver", required=True, help="who approves it")
    parser.add_argument("--source", help="the source video the approval is bound to")
    approve(step, parser.parse_args(argv))


if __name__ == "__main__":
    main_entry(STEP, main)
